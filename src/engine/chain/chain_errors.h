// Native error numbers of the page chains, the system directory and the table list (the number
// that ends every EVDBException message). Header only; any thread.
#pragma once

namespace vdb::errors {

inline constexpr int kErrChainCompression = 30640;
inline constexpr int kErrChainDecompression = 30641;
inline constexpr int kErrChainReadSize = 30642;
inline constexpr int kErrChainReadShort = 30643;
inline constexpr int kErrChainNotOpen = 30644;
inline constexpr int kErrChainPageType = 30645;
inline constexpr int kErrChainSeek = 30646;
inline constexpr int kErrChainWriteAfterEnd = 30647;
inline constexpr int kErrChainReadAfterEnd = 30648;
inline constexpr int kErrChainDamaged = 30649;
inline constexpr int kErrSystemDirectoryPage = 30650;
inline constexpr int kErrSystemDirectoryDamaged = 30651;
inline constexpr int kErrTableListOpened = 30655;
inline constexpr int kErrTableExists = 30656;
inline constexpr int kErrTableNotExists = 30657;
inline constexpr int kErrTableListDamaged = 30658;
inline constexpr int kErrTableListNotOpen = 30659;

}  // namespace vdb::errors
