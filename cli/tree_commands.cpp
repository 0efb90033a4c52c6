/*
 * Runs the section-tree commands on a notebook: listing, adding, renaming, moving, deleting and
 * printing one section. RunTreeCommand picks the command's TCommandForm, checks the words against
 * it with ParseArgs, opens the notebook for reading or writing and calls one TTreeCommand method.
 * Each section named on the command line goes through Resolve, which lists the tree with
 * PathSections and asks ResolveSectionPath for the single match, turning its 0-based position into
 * the tree's 1-based Idx. Results go to the output stream; refusals and failures go to the error
 * stream with the notebook's file name.
 */
#include "tree_commands.h"

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>

#include "cat_command.h"
#include "cli_options.h"
#include "opened_notebook.h"
#include "section_path.h"
#include "store/info_messages.h"
#include "store/section_tree.h"

namespace qp::cli {

const char kTreeUsage[] =
    "       quillpad-cli tree NOTEBOOK [--password P]\n"
    "       quillpad-cli add NOTEBOOK NAME [--under S | --after S] [--password P]\n"
    "       quillpad-cli rename NOTEBOOK S NAME [--password P]\n"
    "       quillpad-cli move NOTEBOOK S (--up | --down | --left | --right | --before T |\n"
    "                           --after T | --into T) [--password P]\n"
    "       quillpad-cli delete NOTEBOOK S [--password P]\n"
    "       quillpad-cli cat NOTEBOOK S [--format text|html] [--password P]\n"
    "S and T name a section: a path of names from the top (Work/2025/Notes; \\/ for a / in a\n"
    "name) or #Tag.\n";

namespace {

// The style the window gives new sections with its settings at their defaults (TreeFontName,
// TreeFontSize, TreeFontStyle, TreeFontColor: the button-text system colour).
TSectionStyle DefaultSectionStyle() {
  TSectionStyle style;
  style.FName = QStringLiteral("Tahoma");
  style.FSize = 8;
  style.FStyle = 0;
  style.FColor = static_cast<int32_t>(0xFF000012u);
  style.BColor = 0x1FFFFFFF;
  return style;
}

// The longest name a section keeps (field `Name`).
constexpr int kMaxNameLength = 200;

// The shape of one command's words as ParseArgs checks them: how many positionals, which options
// take a value, which are bare flags, and which exclude one another.
struct TCommandForm {
  const char* Name;
  size_t Positional;                // NOTEBOOK included
  std::vector<std::string> Valued;  // options that take a value ("password" always)
  std::vector<std::string> Flags;   // options without one
  std::vector<std::string> OneOf;   // at most one of these (exactly one when Required)
  bool Required = false;
};

const std::vector<TCommandForm>& Forms() {
  // Built once on first use. "move" is the only form whose OneOf is required, and its seven
  // choices mix flags and valued options.
  static const std::vector<TCommandForm> forms = {
      {"tree", 1, {}, {}, {}, false},
      {"add", 2, {"under", "after"}, {}, {"under", "after"}, false},
      {"rename", 3, {}, {}, {}, false},
      {"move",
       2,
       {"before", "after", "into"},
       {"up", "down", "left", "right"},
       {"up", "down", "left", "right", "before", "after", "into"},
       true},
      {"delete", 2, {}, {}, {}, false},
      {"cat", 2, {"format"}, {}, {}, false},
  };
  return forms;
}

struct TTreeArgs {
  std::vector<std::string> Positional;
  std::map<std::string, std::string> Options;  // flags map to ""
  std::string Choice;                          // the one option of OneOf given, if any
};

std::optional<TTreeArgs> ParseArgs(const std::vector<std::string>& args, const TCommandForm& form,
                                   std::string* error) {
  TTreeArgs parsed;
  bool optionsEnded = false;
  // args[0] is the command word, so the scan starts at 1. After "--" every word is positional, and
  // so is any word of two characters or fewer or not starting with "--", such as "-" or "-x".
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded || arg.size() <= 2 || arg.compare(0, 2, "--") != 0) {
      parsed.Positional.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(2);
    // An option is known when it is a flag or a valued option of this form; password is valued for
    // every form.
    const bool flag = std::count(form.Flags.begin(), form.Flags.end(), name) != 0;
    const bool valued =
        name == "password" || std::count(form.Valued.begin(), form.Valued.end(), name) != 0;
    if (!flag && !valued) {
      *error = "unknown option " + arg + " for " + form.Name;
      return std::nullopt;
    }
    if (parsed.Options.count(name) != 0) {
      *error = "option " + arg + " given twice";
      return std::nullopt;
    }
    if (std::count(form.OneOf.begin(), form.OneOf.end(), name) != 0) {
      if (!parsed.Choice.empty()) {
        *error = "--" + parsed.Choice + " and " + arg + " cannot go together";
        return std::nullopt;
      }
      parsed.Choice = name;
    }
    // A valued option takes the next word whatever it is, even one that starts with "--".
    if (valued) {
      if (i + 1 >= args.size()) {
        *error = "option " + arg + " needs a value";
        return std::nullopt;
      }
      parsed.Options[name] = args[++i];
    } else {
      parsed.Options[name] = "";
    }
  }
  if (parsed.Positional.empty()) {
    *error = "no notebook given";
    return std::nullopt;
  }
  // The counts include the notebook: "rename nb A" has 2 of 3 and gets "rename needs 2 arguments
  // after the notebook".
  if (parsed.Positional.size() < form.Positional) {
    *error = std::string(form.Name) + " needs " + std::to_string(form.Positional - 1) +
             (form.Positional == 2 ? " argument" : " arguments") + " after the notebook";
    return std::nullopt;
  }
  if (parsed.Positional.size() > form.Positional) {
    *error = "unexpected argument '" + parsed.Positional[form.Positional] + "'";
    return std::nullopt;
  }
  if (form.Required && parsed.Choice.empty()) {
    *error = std::string(form.Name) + " needs one of --up, --down, --left, --right, --before, " +
             "--after, --into";
    return std::nullopt;
  }
  return parsed;
}

// The tree's sections for the path resolver, with their depth in the tree as loaded (a row
// whose Level jumps deeper hangs under the root, as the window shows it).
std::vector<TPathSection> PathSections(const TSectionTree& tree) {
  std::vector<TPathSection> sections;
  sections.reserve(static_cast<size_t>(tree.RowCount()));
  for (int32_t idx = 1; idx <= tree.RowCount(); ++idx) {
    const int32_t parent = tree.ParentOf(idx);
    // Rows come in tree order with each parent before its children, so the parent's entry already
    // exists. A row under the root gets level 1, and a row under a level-2 row gets level 3.
    const int depth = parent == 0 ? 1 : sections[static_cast<size_t>(parent - 1)].Level + 1;
    sections.push_back({depth, tree.Row(idx).Tag, tree.Row(idx).Name});
  }
  return sections;
}

class TTreeCommand {
 public:
  TTreeCommand(TOpenedNotebook& opened, std::ostream& out, std::ostream& err)
      : FOpened(opened), FTree(opened.Notebook().Tree()), FOut(out), FErr(err) {}

  int List() {
    const std::vector<TPathSection> sections = PathSections(FTree);
    int32_t largestTag = 0;
    for (const TPathSection& section : sections) largestTag = std::max(largestTag, section.Tag);
    // Widths for right-aligned row numbers and left-aligned tags: 120 sections give 3 digits, and
    // a largest tag of 57 leaves room for "#57". Names are then indented two spaces per level
    // below the top.
    const size_t idxWidth = std::to_string(sections.size()).size();
    const size_t tagWidth = std::to_string(largestTag).size() + 1;
    for (size_t i = 0; i < sections.size(); ++i) {
      const std::string idx = std::to_string(i + 1);
      const std::string tag = "#" + std::to_string(sections[i].Tag);
      FOut << std::string(idxWidth - idx.size(), ' ') << idx << "  " << tag
           << std::string(tagWidth - tag.size(), ' ') << "  "
           << std::string(2 * static_cast<size_t>(sections[i].Level - 1), ' ')
           << PrintableName(sections[i].Name) << "\n";
    }
    return kExitOk;
  }

  int Add(const std::string& name, const TTreeArgs& args) {
    int32_t focused = 0;
    TAddKind kind = TAddKind::Child;
    // With neither --under nor --after, focused stays 0 and kind stays Child. --under makes a
    // child of the named section, and --after makes a sibling.
    if (!args.Choice.empty()) {
      focused = Resolve(args.Options.at(args.Choice));
      if (focused == 0) return kExitFailure;
      kind = args.Choice == "after" ? TAddKind::Sibling : TAddKind::Child;
    }
    FTree.SetDefaultStyle(DefaultSectionStyle());
    const TTreeResult added = FTree.AddSection(focused, kind);
    if (!added.Ok()) return Failed("cannot add the section", added);
    // The new section is named in a second step; should that fail, it is taken out again.
    const TTreeResult named = SetName(added.Idx, name);
    if (!named.Ok()) {
      // The tag is read before cleanup and the row found again by it. If the tag is gone, nothing
      // is deleted; a failed delete is reported as the section keeping its default name. Either
      // way the return code is that of the naming failure.
      const int32_t tag = FTree.Row(added.Idx).Tag;
      const int code = Failed("cannot name the new section", named);
      if (FTree.IdxOfTag(tag) != 0 && !FTree.DeleteSection(FTree.IdxOfTag(tag)).Ok())
        FErr << "quillpad-cli: the new section #" << tag << " is left with its default name\n";
      return code;
    }
    const TSectionRow& row = FTree.Row(added.Idx);
    FOut << "Added #" << row.Tag << " \"" << PrintableName(row.Name) << "\" at " << row.Idx << "\n";
    return kExitOk;
  }

  int Rename(const std::string& path, const std::string& name) {
    const int32_t idx = Resolve(path);
    if (idx == 0) return kExitFailure;
    const TTreeResult renamed = SetName(idx, name);
    if (!renamed.Ok()) return Failed("cannot rename the section", renamed);
    const TSectionRow& row = FTree.Row(idx);
    FOut << "Renamed #" << row.Tag << " to \"" << PrintableName(row.Name) << "\"\n";
    return kExitOk;
  }

  int Move(const std::string& path, const TTreeArgs& args) {
    const int32_t idx = Resolve(path);
    if (idx == 0) return kExitFailure;
    // Results are reported by tag, since the section's Idx changes when it moves. Each direction
    // is checked first, so a plain refusal is printed instead of a tree error.
    const int32_t tag = FTree.Row(idx).Tag;
    const std::string& how = args.Choice;
    TTreeResult moved;
    if (how == "up") {
      if (idx == 1) return Refuse("it is the first section and cannot move up");
      moved = FTree.MoveSectionUp(idx);
    } else if (how == "down") {
      // SubtreeEnd equal to RowCount means the section's subtree runs to the last row, so nothing
      // follows it.
      if (FTree.SubtreeEnd(idx) == FTree.RowCount())
        return Refuse("nothing follows it (with its subsections) to move down past");
      moved = FTree.MoveSectionDown(idx);
    } else if (how == "left") {
      const int32_t parent = FTree.ParentOf(idx);
      if (parent == 0) return Refuse("it is already a top-level section");
      // Moving left drops the section below its parent, the same kind of drop that --after uses,
      // so it becomes a sibling of that parent.
      moved = FTree.DropSection(idx, parent, TDropKind::Below);
    } else if (how == "right") {
      // ChildRow is the section's position among its siblings. A value of 0 means it is the first;
      // otherwise it becomes the last child of the sibling just before it.
      const int32_t row = FTree.ChildRow(idx);
      if (row == 0) return Refuse("it has no previous sibling to move into");
      moved =
          FTree.DropSection(idx, FTree.ChildAt(FTree.ParentOf(idx), row - 1), TDropKind::LastChild);
    } else {
      const int32_t target = Resolve(args.Options.at(how));
      if (target == 0) return kExitFailure;
      const TDropKind kind = how == "before"  ? TDropKind::Above
                             : how == "after" ? TDropKind::Below
                                              : TDropKind::LastChild;
      moved = FTree.DropSection(idx, target, kind);
    }
    // Unchanged counts as success. A move into the section's own subtree gets its own refusal, and
    // every other failing status goes through Failed.
    if (moved.Status == TTreeStatus::Unchanged) {
      FOut << "#" << tag << " is already there\n";
      return kExitOk;
    }
    if (moved.Status == TTreeStatus::IntoOwnSubtree)
      return Refuse("a section cannot move into its own subtree");
    if (!moved.Ok()) return Failed("cannot move the section", moved);
    FOut << "Moved #" << tag << " to " << FTree.IdxOfTag(tag) << "\n";
    return kExitOk;
  }

  int Cat(const std::string& path, TCatFormat format) {
    const int32_t idx = Resolve(path);
    if (idx == 0) return kExitFailure;
    return CatSection(FOpened, FTree.Row(idx).Tag, format, FOut, FErr);
  }

  int Delete(const std::string& path) {
    const int32_t idx = Resolve(path);
    if (idx == 0) return kExitFailure;
    // A copy, so the tag and name can still be printed after the row is deleted. below counts the
    // rows of its subtree after it: Idx 4 with SubtreeEnd 7 has 3 subsections.
    const TSectionRow row = FTree.Row(idx);
    const int32_t below = FTree.SubtreeEnd(idx) - idx;
    const TTreeResult deleted = FTree.DeleteSection(idx);
    if (!deleted.Ok()) return Failed("cannot delete the section", deleted);
    FOut << "Deleted #" << row.Tag << " \"" << PrintableName(row.Name) << "\"";
    if (below > 0) FOut << " and " << below << (below == 1 ? " subsection" : " subsections");
    FOut << "\n";
    return kExitOk;
  }

 private:
  // The Idx of the section `path` names; 0 after writing why there is none.
  int32_t Resolve(const std::string& path) {
    std::string error;
    // The listing is built afresh on each call, so it reflects any change made earlier in the same
    // command.
    const std::optional<size_t> found = ResolveSectionPath(path, PathSections(FTree), &error);
    if (!found) {
      FErr << "quillpad-cli: " << FOpened.File() << ": " << error << "\n";
      return 0;
    }
    // Positions are 0-based and Idx is 1-based: position 0 is Idx 1, which leaves 0 free to mean
    // not found.
    return static_cast<int32_t>(*found) + 1;
  }

  // Keeps the row's picture and style and changes only the name.
  TTreeResult SetName(int32_t idx, const std::string& name) {
    const TSectionRow& row = FTree.Row(idx);
    TSectionBase base;
    base.Name = QString::fromStdString(name);
    base.Pic = row.Pic;
    base.Style = {row.FName, row.FSize, row.FStyle, row.FColor, row.BColor};
    const TTreeResult result = FTree.UpdateBase(idx, base);
    // The note is printed only after a successful update; the length is counted in QString UTF-16
    // units against kMaxNameLength.
    if (result.Ok() && base.Name.size() > kMaxNameLength)
      FErr << "quillpad-cli: note: the name was cut to " << kMaxNameLength << " characters\n";
    return result;
  }

  int Refuse(const std::string& why) {
    FErr << "quillpad-cli: " << FOpened.File() << ": " << why << "; nothing was changed\n";
    return kExitFailure;
  }

  // A Failed status shows the notebook's own write problem; read-only and every other status say
  // that nothing was changed.
  int Failed(const std::string& what, const TTreeResult& result) {
    FErr << "quillpad-cli: " << FOpened.File() << ": " << what << ": "
         << (result.Status == TTreeStatus::Failed ? FOpened.WriteProblem()
             : result.Status == TTreeStatus::ReadOnly
                 ? std::string("the notebook is read-only; nothing was changed")
                 : std::string("not possible there; nothing was changed"))
         << "\n";
    return kExitFailure;
  }

  TOpenedNotebook& FOpened;
  TSectionTree& FTree;
  std::ostream& FOut;
  std::ostream& FErr;
};

// kTreeUsage + 6 skips six of the seven leading spaces, so the first line reads "usage:
// quillpad-cli tree ..." and the others line up beneath it.
int Usage(std::ostream& err, const std::string& problem) {
  err << "quillpad-cli: " << problem << "\nusage:" << (kTreeUsage + 6)
      << "A password of - is read from standard input.\n";
  return kExitUsage;
}

}  // namespace

// True for any command word that has a TCommandForm.
bool IsTreeCommand(const std::string& command) {
  for (const TCommandForm& form : Forms())
    if (command == form.Name) return true;
  return false;
}

int RunTreeCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err) {
  // An empty args matches no form and so gets the unknown-command usage.
  const auto form = std::find_if(Forms().begin(), Forms().end(), [&](const TCommandForm& f) {
    return !args.empty() && args[0] == f.Name;
  });
  if (form == Forms().end()) return Usage(err, "unknown command");
  std::string problem;
  const std::optional<TTreeArgs> parsed = ParseArgs(args, *form, &problem);
  if (!parsed) return Usage(err, problem);
  const std::vector<std::string>& positional = parsed->Positional;
  const std::string command = form->Name;
  // A new name must show in the tree and be typed back in a path.
  if ((command == "add" && positional[1].empty()) || (command == "rename" && positional[2].empty()))
    return Usage(err, "a section name cannot be empty");

  // The format is checked before the notebook is opened, so a wrong value opens nothing.
  const auto format = parsed->Options.find("format");
  if (format != parsed->Options.end() && format->second != "text" && format->second != "html")
    return Usage(err, "unknown format '" + format->second + "' (text or html)");

  const auto password = parsed->Options.find("password");
  const std::string passwordText =
      password == parsed->Options.end() ? std::string() : ReadPassword(password->second, in);
  // tree and cat open for reading, the other commands for writing. Open is given err, so a null
  // result returns failure with no further message here.
  const std::unique_ptr<TOpenedNotebook> opened = TOpenedNotebook::Open(
      positional[0], passwordText,
      command == "tree" || command == "cat" ? TOpenFor::Reading : TOpenFor::Writing, err);
  if (!opened) return kExitFailure;
  TTreeCommand run(*opened, out, err);
  if (command == "tree") {
    // Only tree warns about damage, and the listing still follows the warning.
    if (opened->Shown(kMsgCorruption))
      err << "quillpad-cli: " << positional[0]
          << ": warning: the notebook is damaged; quillpad-cli repair mends it\n";
    return run.List();
  }
  if (command == "add") return run.Add(positional[1], *parsed);
  if (command == "rename") return run.Rename(positional[1], positional[2]);
  if (command == "move") return run.Move(positional[1], *parsed);
  if (command == "cat")
    return run.Cat(positional[1], format != parsed->Options.end() && format->second == "html"
                                      ? TCatFormat::Html
                                      : TCatFormat::Text);
  // Delete is the one command left after the checks above.
  return run.Delete(positional[1]);
}

}  // namespace qp::cli
