// Native error numbers of the page cache, its transactions and the commit journal (the number
// that ends every EVDBException message). Header only; any thread.
#pragma once

namespace vdb::errors {

inline constexpr int kErrCacheListEmpty = 30601;
inline constexpr int kErrCacheListNotFound = 30602;
inline constexpr int kErrCacheListDuplicate = 30603;
inline constexpr int kErrCachePageNotFound = 30604;
inline constexpr int kErrInvalidSessionID = 30605;
inline constexpr int kErrReadingPage = 30606;
inline constexpr int kErrInvalidPageType = 30607;
inline constexpr int kErrPageUsedByOtherSession = 30608;
inline constexpr int kErrInvalidPageNumber = 30609;
inline constexpr int kErrSessionPagesNotReleased = 30610;
inline constexpr int kErrInvalidPage = 30611;
inline constexpr int kErrCannotWriteUsedPage = 30612;
inline constexpr int kErrInvalidIndexPage = 30613;
inline constexpr int kErrCannotRemoveUsedPage = 30614;
inline constexpr int kErrNonCommitedPages = 30615;
inline constexpr int kErrAlreadyInTransaction = 30616;
inline constexpr int kErrNotInTransaction = 30617;
inline constexpr int kErrPageNotInUse = 30618;

}  // namespace vdb::errors
