// The commands of quillpad-cli:
//   create FILE [--password P] [--cipher NAME] [--page-size N] [--extent N] [--max-connections N]
//   check FILE [--password P]
//   repair FILE [--password P]   (repair_command.h; exit 3: repaired with losses)
//   tree, add, rename, move, delete: the section tree of a notebook (tree_commands.h)
// A password of "-" is read from the first line of standard input, so that it need not appear
// in the process list. Exit codes: 0 success (check: consistent), 1 failure (check: faults
// found, or the file cannot be opened), 2 wrong usage. One thread.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qp::cli {

int RunCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace qp::cli
