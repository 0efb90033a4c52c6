// The information-bar messages the notebook store reports, by their numbers. The window shows
// them through its own texts (English, Russian, language file); InfoMessageText gives the
// English text for tools without a window. Plain values; any thread.
#pragma once

#include <QString>

namespace qp {

enum TInfoMessage : int {
  kMsgNoNotebook = 1,       // no notebook open
  kMsgNoSections = 2,       // the open notebook has no sections
  kMsgOpenFailed = 6,       // opening failed
  kMsgWriteFailed = 10,     // switched to read-only after a write error
  kMsgRecentMissing = 11,   // a recent item's file does not exist
  kMsgCorruption = 13,      // a write failed with the file present; repair suggested
  kMsgFileLost = 14,        // the file vanished
  kMsgIntoOwnSubtree = 16,  // a section dropped into its own subtree
  kMsgRepaired = 18,        // repair found and fixed errors
  kMsgSharedUse = 25,       // the file is open in another instance
};

// The English text of a message above; empty for other numbers.
QString InfoMessageText(int number);

}  // namespace qp
