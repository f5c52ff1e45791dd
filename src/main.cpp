#include <iostream>
#include <string>
#include <vector>

#include "cmd/commands.h"
#include "cmd/system_context.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  auto ctx = quorva::cmd::systemContext();
  return quorva::cmd::Execute(ctx, std::vector<std::string>(argv + 1, argv + argc));
}
