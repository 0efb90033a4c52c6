/*
 * Adds one line about the commit journal that belongs to the open database file to a check report.
 * The line's kind follows the state that InspectJournal reports: no journal or an invalid one goes
 * to Info, an interrupted commit goes to Notes, and a journal made for another file or state goes
 * to Faults. The journal's name comes from the database file's name.
 */
#include "engine/chain/journal_check.h"

#include "engine/base/exception.h"
#include "engine/file/commit_journal.h"
#include "engine/file/disk_page_manager.h"

namespace vdb {

void CheckCommitJournal(TVDBDiskPageManager& PageManager, TVDBCheckReport& Report) {
  const std::string name = TVDBCommitJournal::JournalName(PageManager.File().FileName());
  switch (PageManager.InspectJournal()) {
    case TVDBJournalStatus::None:
      Report.Info.push_back("Commit journal: none");
      break;
    case TVDBJournalStatus::Invalid:
      Report.Info.push_back(FormatText(
          "Commit journal: '%s' holds no unfinished commit; it is ignored", name.c_str()));
      break;
    case TVDBJournalStatus::Hot:
      Report.Notes.push_back(FormatText(
          "Commit journal: '%s' holds an interrupted commit; opening the file for writing "
          "undoes it",
          name.c_str()));
      break;
    case TVDBJournalStatus::Foreign:
      Report.Faults.push_back(FormatText(
          "Commit journal: '%s' was made for another file or another state of this file; it is "
          "never applied, and opening the file for writing removes it",
          name.c_str()));
      break;
  }
}

}  // namespace vdb
