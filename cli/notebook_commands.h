// The notebook commands of quillpad-cli:
//   new NOTEBOOK [--password P] [--cipher NAME]
//     an empty notebook (the four tables, one config row), as the window's "New" makes it;
//     refuses a file that exists
//   info NOTEBOOK [--password P]
//     the notebook's layout (current, or what an opening would upgrade), engine version,
//     sections, attachments, icons, file and stored sizes, compression, maximum users,
//     encryption and whether the file needs repair; opens read-only and silently, never
//     upgrades or repairs
// A password of "-" is read from the first line of standard input. Exit codes: 0 success,
// 1 failure, 2 wrong usage. One thread.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qp::cli {

// `args[0]` is "new" or "info".
int RunNotebookCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                       std::ostream& err);

}  // namespace qp::cli
