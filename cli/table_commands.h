// The table commands of quillpad-cli, both read only:
//   tables FILE [--password P]
//     each table's fields (type, size, BLOB settings, auto-increment, default), indexes,
//     constraints and record count
//   dump FILE TABLE [--password P] [--format csv|json] [--index NAME] [--blobs size|base64]
//     the records in natural or index order: csv with a header line, or a json array of
//     objects; UTF-8 text, ISO 8601 date-times, NULL as an empty csv field or json null
// A password of "-" is read from the first line of standard input. Exit codes: 0 success,
// 1 failure, 2 wrong usage. One thread.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qp::cli {

// `args[0]` is "tables" or "dump".
int RunTableCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                    std::ostream& err);

}  // namespace qp::cli
