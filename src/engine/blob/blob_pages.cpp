/*
 * Gives one table's BLOB pages a checked access path: Get verifies the page number, page type and
 * owning table, Add stamps new pages with the table so they pass that check, and failures become
 * kDamagedBlobStorage errors that name the table and page.
 */
#include "engine/blob/blob_pages.h"

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/file/disk_page_manager.h"
#include "engine/file/free_space_manager.h"

namespace vdb {

TVDBBlobPages::TVDBBlobPages(TVDBDiskPageManager& pageManager, int32_t tableID,
                             std::string tableName)
    : FPageManager(pageManager),
      FTableID(tableID),
      FTableName(std::move(tableName)),
      FPageDataSize(pageManager.PageDataSize()) {}

void TVDBBlobPages::RaiseDamaged(int32_t pageNo, const std::string& why) const {
  throw EVDBException(
      FormatText("Table '%s', BLOB page %d: %s", FTableName.c_str(), pageNo, why.c_str()),
      errors::kDamagedBlobStorage);
}

// Page 0, numbers at or past the page count, and free-space pages are never taken as BLOB pages.
bool TVDBBlobPages::InFile(int32_t pageNo) {
  return pageNo > 0 && pageNo < FPageManager.GetPageCount() &&
         !FPageManager.IsFreeSpacePage(pageNo);
}

bool TVDBBlobPages::IsUsed(int32_t pageNo) {
  return InFile(pageNo) && FPageManager.FreeSpaceManager().GetPageUsageFromPFS(pageNo);
}

TVDBPageRef TVDBBlobPages::Get(int32_t sessionID, int32_t pageNo) {
  if (!InFile(pageNo)) RaiseDamaged(pageNo, "the page number is outside the file");
  TVDBPageRef page;
  try {
    page = TVDBPageRef(&FPageManager,
                       FPageManager.GetPage(sessionID, pageNo, false, format::ptTableBlob));
  } catch (const EVDBException& e) {
    // Only a wrong page type or a read failure is reported as damage; any other error passes
    // through unchanged.
    if (e.NativeError() == errors::kErrInvalidPageType ||
        e.NativeError() == errors::kErrReadingPage)
      RaiseDamaged(pageNo, e.Text());
    throw;
  }
  if (page->ObjectID() != FTableID)
    RaiseDamaged(pageNo, FormatText("the page belongs to object %d", page->ObjectID()));
  return page;
}

TVDBPageRef TVDBBlobPages::Add(int32_t sessionID) {
  TVDBPageRef page(&FPageManager, FPageManager.AddPage(sessionID, format::ptTableBlob));
  // Get checks this owner stamp on every later read.
  page->SetObjectID(FTableID);
  page->SetDirty();
  return page;
}

void TVDBBlobPages::Remove(int32_t sessionID, int32_t pageNo) {
  FPageManager.RemovePage(sessionID, pageNo);
}

}  // namespace vdb
