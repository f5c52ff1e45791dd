/*
 * Hands the arguments after the program name to cmd::Main; its result is the exit status.
 */
#include <string>
#include <vector>

#include "cmd/commands.h"

int main(int argc, char** argv) { return quorva::cmd::Main(std::vector<std::string>(argv + 1, argv + argc)); }
