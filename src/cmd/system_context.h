#pragma once
// The real context: process streams, environment, home, working directory, clock, browser.

#include "cmd/context.h"

namespace quorva::cmd {

Context systemContext();

}  // namespace quorva::cmd
