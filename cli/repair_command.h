// quillpad-cli repair FILE [--password P]: repairs a notebook in place - every table and every
// record whose pages can be read are copied into a new file that replaces the old one in one
// rename. Exit codes: 0 repaired, nothing lost; 1 failed, the file unchanged; 2 wrong usage;
// 3 repaired with losses (the log is printed; the damaged original is kept beside the file as
// "<file>.damaged"). A progress line is drawn on standard error only when it is a terminal.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qp::cli {

struct TCommandLine;

int Repair(const TCommandLine& line, const std::string& password, std::ostream& out,
           std::ostream& err);

}  // namespace qp::cli
