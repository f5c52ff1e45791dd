#pragma once
// The checker's report as a SARIF 2.1.0 log, the form CI systems read to
// annotate a change with findings.

#include <string>
#include <string_view>

#include "checker/checker.h"

namespace quorva::checker {

// One run by `toolVersion` of this program: every rule in the driver, one
// result per finding, locations relative to the theme directory. Indented
// by two spaces, without a final line break.
std::string reportSARIF(const Report& report, std::string_view toolVersion);

}  // namespace quorva::checker
