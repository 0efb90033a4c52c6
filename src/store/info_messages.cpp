/*
 * Maps each information-message number to its fixed English text through a single switch. A number
 * outside the enum gives an empty string, so a caller can recognise an unknown number with
 * isEmpty().
 */
#include "store/info_messages.h"

namespace qp {

QString InfoMessageText(int number) {
  switch (number) {
    case kMsgNoNotebook:
      return QStringLiteral(
          "You don't have an opened database. Please create a new one or open it from the File "
          "menu.");
    case kMsgNoSections:
      return QStringLiteral(
          "Your database doesn't have any nodes. To create a node select menu Tree - Add Node.");
    case kMsgOpenFailed:
      return QStringLiteral(
          "Error opening database. May be file is corrupted or opened in another copy of Vesk "
          "Quillpad.");
    case kMsgWriteFailed:
      return QStringLiteral("Error writing database - going to read only mode");
    case kMsgRecentMissing:
      return QStringLiteral("The file you're trying to open does not exist.");
    case kMsgCorruption:
      return QStringLiteral(
          "The program has found a corruption in your database! Use File -> Database -> Repair "
          "database to fix it.");
    case kMsgIntoOwnSubtree:
      return QStringLiteral("Cannot move node to one of its subnodes");
    case kMsgFileLost:
      return QStringLiteral("Your database file can not be found! Please check it and open again.");
    case kMsgRepaired:
      return QStringLiteral("Some errors in your database were found and fixed");
    case kMsgSharedUse:
      return QStringLiteral("Database already opened in another instance");
    // Numbers with no entry, such as 3 or 12, give an empty text rather than a placeholder.
    default:
      return {};
  }
}

}  // namespace qp
