// quillpad-cli copy-table SRC TABLE DST [--password P|-] [--dest-password P|-] [--as NAME]
//                         [--overwrite]
// Copies a table with its records and indexes from one notebook file into another (or into
// the same file under another name). DST is created with SRC's page settings and cipher when it
// does not exist; its password is --dest-password, else SRC's. A password of "-" is read from
// standard input, one line per "-" in the order above. Exit codes: 0 copied, 1 failed (the files
// as they were), 2 wrong usage. One thread.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qp::cli {

int CopyTableCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                     std::ostream& err);

}  // namespace qp::cli
