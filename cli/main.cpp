// quillpad-cli: inspects and maintains notebook files without a window.
#include <iostream>

#include "cli_commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return qp::cli::RunCommand(args, std::cin, std::cout, std::cerr);
}
