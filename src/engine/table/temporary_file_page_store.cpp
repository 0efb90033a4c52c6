/*
 * Keeps the pages of a temporary index in an unlinked temporary file, with a small in-memory cache
 * in front of it. GetIndexPage and AddIndexPage pin a page through Load, which either reuses a
 * cached TSlot or builds one, zeroed or read back from the file. PutIndexPage unpins it and, when
 * its last use ends, appends it to FUnused, the least-recently-used list. MakeRoom evicts from the
 * front of that list, writing dirty slots first, before any new slot is created. FOnFile records
 * which page numbers have bytes in the file; any other page is loaded as zeros.
 */
#include "engine/table/temporary_file_page_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/base/exception.h"
#include "engine/base/native_errors.h"
#include "engine/btree/index_errors.h"

namespace vdb {

namespace {

// An unnamed file in `folder`, or a named one unlinked at once where the file system has no
// unnamed files. Returns the descriptor, or -1 with errno set.
int OpenUnnamedFile(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Success, or any error other than the three that mean the folder cannot hold unnamed files, is
  // returned as is; only those three fall back to a named file.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
#endif
  std::string name = folder + "/quillpad-index-XXXXXX";
  const int named = mkostemp(name.data(), O_CLOEXEC);  // created 0600
  if (named < 0) return -1;
  // The name is removed at once, so only the descriptor reaches the file; errno is saved around
  // close so the caller sees the unlink failure.
  if (unlink(name.c_str()) != 0) {
    const int error = errno;
    close(named);
    errno = error;
    return -1;
  }
  return named;
}

}  // namespace

std::string TVDBTemporaryFileIndexPageStore::DefaultFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? std::string(dir) : std::string("/tmp");
}

// A cachePages value below 1 is raised to 1, so with a value of 0 MakeRoom evicts every unused
// page before each new slot.
TVDBTemporaryFileIndexPageStore::TVDBTemporaryFileIndexPageStore(int pageDataSize,
                                                                 const std::string& folder,
                                                                 int cachePages)
    : FPageDataSize(pageDataSize), FCachePages(cachePages < 1 ? 1 : cachePages), FFolder(folder) {
  FFd = OpenUnnamedFile(folder);
  if (FFd < 0) {
    // errno is copied before FormatText runs, because that call could overwrite it.
    const int error = errno;
    throw EVDBException(FormatText("Cannot create a temporary file for a temporary index in "
                                   "'%s': %s",
                                   folder.c_str(), std::strerror(error)),
                        errors::kTemporaryFileFailed);
  }
}

TVDBTemporaryFileIndexPageStore::~TVDBTemporaryFileIndexPageStore() {
  if (FFd >= 0) close(FFd);
}

// An error of 0 stands for a read that hit end of file before the page was complete.
void TVDBTemporaryFileIndexPageStore::Raise(const char* what, int32_t pageNo, int error) const {
  throw EVDBException(
      FormatText("Cannot %s page %d of the temporary index file in '%s': %s", what, pageNo,
                 FFolder.c_str(), error ? std::strerror(error) : "the file is too short"),
      errors::kTemporaryFileFailed);
}

void TVDBTemporaryFileIndexPageStore::WriteSlot(TSlot& slot) {
  // Page numbers start at 1, so page 3 with a 4096-byte page begins at offset 8192.
  const off_t base = static_cast<off_t>(slot.PageNo - 1) * FPageDataSize;
  size_t done = 0;
  while (done < slot.Data.size()) {
    const ssize_t n = pwrite(FFd, slot.Data.data() + done, slot.Data.size() - done,
                             base + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress is reported as ENOSPC rather than looping forever.
    if (n <= 0) Raise("write", slot.PageNo, n < 0 ? errno : ENOSPC);
    done += static_cast<size_t>(n);
  }
  slot.Dirty = false;
  // From now on, Load reads this page from the file instead of handing out zeros.
  FOnFile[static_cast<size_t>(slot.PageNo)] = true;
  ++FPagesWritten;
}

void TVDBTemporaryFileIndexPageStore::MakeRoom() {
  // Leaves fewer than FCachePages unused slots, so the slot about to be added fits. If WriteSlot
  // throws, the oldest slot stays both listed and mapped.
  while (static_cast<int>(FUnused.size()) >= FCachePages) {
    TSlot* oldest = FUnused.front();
    if (oldest->Dirty) WriteSlot(*oldest);
    FUnused.pop_front();
    // Only unused slots reach this point, so no page handle still points at the erased slot.
    FSlots.erase(oldest->PageNo);
  }
}

TVDBTemporaryFileIndexPageStore::TSlot& TVDBTemporaryFileIndexPageStore::Load(int32_t pageNo,
                                                                              bool fresh) {
  auto it = FSlots.find(pageNo);
  if (it != FSlots.end()) {
    TSlot& slot = it->second;
    // A slot with no users sits in FUnused; taking it into use removes it from that list, which
    // InUnused makes constant-time.
    if (slot.Uses++ == 0) FUnused.erase(slot.InUnused);
    if (fresh) {
      // A cached slot that is reused as a new page is cleared and marked dirty, so its old bytes
      // never reach the file.
      std::memset(slot.Data.data(), 0, slot.Data.size());
      slot.Dirty = true;
    }
    return slot;
  }
  MakeRoom();
  TSlot loaded;
  loaded.PageNo = pageNo;
  loaded.Data.assign(static_cast<size_t>(FPageDataSize), 0);
  if (fresh) {
    loaded.Dirty = true;
  } else if (FOnFile[static_cast<size_t>(pageNo)]) {
    const off_t base = static_cast<off_t>(pageNo - 1) * FPageDataSize;
    size_t done = 0;
    while (done < loaded.Data.size()) {
      const ssize_t n = pread(FFd, loaded.Data.data() + done, loaded.Data.size() - done,
                              base + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      // A pread return of 0 means the file ends inside the page, which Raise reports as too short.
      if (n <= 0) Raise("read", pageNo, n < 0 ? errno : 0);
      done += static_cast<size_t>(n);
    }
  }
  // unordered_map nodes do not move on rehash, so the TSlot pointers held in FUnused and in page
  // handles stay valid.
  TSlot& slot = FSlots.emplace(pageNo, std::move(loaded)).first->second;
  slot.Uses = 1;
  return slot;
}

TVDBIndexPage TVDBTemporaryFileIndexPageStore::GetIndexPage(int32_t /*sessionID*/, int32_t pageNo) {
  // Index 0 of FAllocated is never set, so page 0, numbers past FNextPageNo and removed pages all
  // fail here.
  if (pageNo < 1 || pageNo >= FNextPageNo || !FAllocated[static_cast<size_t>(pageNo)])
    throw EVDBException(
        FormatText("Internal index error. Temporary index page %d not found", pageNo),
        index_error::kInternal);
  TSlot& slot = Load(pageNo, false);
  return TVDBIndexPage(this, &slot, slot.Data.data(), pageNo);
}

TVDBIndexPage TVDBTemporaryFileIndexPageStore::AddIndexPage(int32_t /*sessionID*/) {
  int32_t pageNo;
  if (!FFreePages.empty()) {
    // Freed numbers are reused last-freed-first, before the file is made any longer.
    pageNo = FFreePages.back();
    FFreePages.pop_back();
  } else {
    pageNo = FNextPageNo++;
    // Both vectors are resized to FNextPageNo entries so that the new number is a valid index.
    FOnFile.resize(static_cast<size_t>(FNextPageNo), false);
    FAllocated.resize(static_cast<size_t>(FNextPageNo), false);
  }
  FAllocated[static_cast<size_t>(pageNo)] = true;
  try {
    TSlot& slot = Load(pageNo, true);
    return TVDBIndexPage(this, &slot, slot.Data.data(), pageNo);
  } catch (...) {
    FAllocated[static_cast<size_t>(pageNo)] = false;
    FFreePages.push_back(pageNo);
    throw;
  }
}

void TVDBTemporaryFileIndexPageStore::RemoveIndexPage(int32_t /*sessionID*/, int32_t pageNo) {
  // Removing an unknown or already removed page does nothing, so a second remove of the same page
  // is harmless.
  if (pageNo < 1 || pageNo >= FNextPageNo || !FAllocated[static_cast<size_t>(pageNo)]) return;
  auto it = FSlots.find(pageNo);
  if (it != FSlots.end()) {
    // An unused slot is taken off FUnused first, so the list never holds a pointer to an erased
    // slot.
    if (it->second.Uses == 0) FUnused.erase(it->second.InUnused);
    FSlots.erase(it);
  }
  // The file bytes stay where they are, but clearing FOnFile means a later reuse of this number
  // gets zeros, not the old content.
  FOnFile[static_cast<size_t>(pageNo)] = false;
  FAllocated[static_cast<size_t>(pageNo)] = false;
  FFreePages.push_back(pageNo);
}

void TVDBTemporaryFileIndexPageStore::PutIndexPage(void* token, bool dirty) noexcept {
  TSlot* slot = static_cast<TSlot*>(token);
  // Dirty is sticky: a clean release does not undo an earlier dirty one.
  slot->Dirty = slot->Dirty || dirty;
  // When the last use ends, the slot is appended as the most recently used, and its position is
  // kept for a constant-time erase.
  if (--slot->Uses == 0) slot->InUnused = FUnused.insert(FUnused.end(), slot);
}

}  // namespace vdb
