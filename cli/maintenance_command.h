// What the maintenance commands of quillpad-cli (compact, rebuild) share: the file checked
// before anything is written (missing, foreign, locked, wrong password), one-line messages for
// every failure, and the progress line, drawn in place only on a terminal.
// Exit codes: 0 done, 1 failed with the file unchanged, 2 wrong usage. One thread.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli_options.h"
#include "engine/interface/database.h"
#include "engine/maintenance/rebuild.h"

namespace qp::cli {

// `args[0]` is "compact" or "rebuild". `terminal`: standard error is a terminal, so a
// progress line may be drawn on it.
int RunCompactCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err, bool terminal);
int RunRebuildCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                      std::ostream& err, bool terminal);

namespace maintenance {

// Rebuilds `file` (opened with `password`) in place through `database`-level settings; prints
// progress on `err` when `terminal`, a one-line error on failure. `settings` adjusts the new
// settings once the file's own are known (may be empty); `verb` names the work ("Compacting").
int RunRebuild(const std::string& file, const std::string& password, std::ostream& out,
               std::ostream& err, bool terminal, const std::string& verb,
               const std::function<void(vdb::TVDBRebuildOptions&)>& settings);

}  // namespace maintenance
}  // namespace qp::cli
