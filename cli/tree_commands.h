// The section tree commands of quillpad-cli, each one operation of the notebook's section tree
// (one transaction; nothing else is written):
//   tree NOTEBOOK                      a line per section in tree order: Idx, #Tag, two spaces
//                                      per level below the top, name
//   add NOTEBOOK NAME [--under S | --after S]
//                                      a new section: last at the top level, the last child of
//                                      S, or right after S (and its subsections) on its level
//   rename NOTEBOOK S NAME
//   move NOTEBOOK S (--up | --down | --left | --right | --before T | --after T | --into T)
//                                      up/down as the window's Move Up/Down; left: right after
//                                      its parent; right: last child of its previous sibling;
//                                      before/after T: beside T on T's level; into T: T's last
//                                      child
//   delete NOTEBOOK S                  the section with its subsections and their attachments
//   cat NOTEBOOK S [--format text|html]
//                                      the section's document on standard output
//                                      (cat_command.h)
// S and T name a section by its path of names or "#Tag" (section_path.h). Every command takes
// [--password P] (P "-": the first line of standard input); "--" ends the options, so that a
// name may start with "--". "tree" and "cat" open the file read-only and write nothing. Exit codes:
// 0 done, 1 failed (nothing changed), 2 wrong usage. One thread.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qp::cli {

// The usage lines of the commands above, each starting with seven spaces.
extern const char kTreeUsage[];

// Whether `command` is one of the commands above.
bool IsTreeCommand(const std::string& command);

int RunTreeCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err);

}  // namespace qp::cli
