// quillpad-cli compact FILE [--password P|-]: rewrites the notebook without its free pages,
// in place; the old file stays under its name until the new one is complete.
#include <iostream>

#include "cli_options.h"
#include "maintenance_command.h"

namespace qp::cli {

int RunCompactCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err, bool terminal) {
  std::string problem;
  const auto line = ParseCommandLine(args, {"password"}, &problem);
  if (!line) {
    err << "quillpad-cli: " << problem << "\nusage: quillpad-cli compact FILE [--password P|-]\n";
    return kExitUsage;
  }
  const std::string password = PasswordOption(*line, in);
  return maintenance::RunRebuild(line->File, password, out, err, terminal, "Compacting", {});
}

}  // namespace qp::cli
