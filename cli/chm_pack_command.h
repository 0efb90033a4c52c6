// quillpad-cli chm-pack DIR OUT.chm [--title T] [--default-page PAGE] [--contents FILE.hhc]
// [--index FILE.hhk]: packs a folder into a compiled help file. `args` starts with the command
// word. Exit codes: 0 packed, 1 failure, 2 wrong usage. One thread.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qp::cli {

int ChmPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qp::cli
