// Native error numbers of the engine's EVDBException, one name per number. Header only.
#pragma once

namespace vdb::errors {

// Database file (TVDBDatabaseFile).
inline constexpr int kCannotCreateFile = 30361;
inline constexpr int kCannotDeleteFile = 30362;
inline constexpr int kCannotOpenFile = 30364;
inline constexpr int kCannotCloseFile = 30365;
inline constexpr int kUnknownAccessMode = 30366;
inline constexpr int kUnknownShareMode = 30367;
inline constexpr int kCannotTruncateFile = 30370;
inline constexpr int kCannotGetFileSize = 30371;
inline constexpr int kCannotSetFilePosition = 30372;
inline constexpr int kCannotGetFilePosition = 30373;
inline constexpr int kFileClosed = 30376;
inline constexpr int kFileOpened = 30377;
inline constexpr int kCannotRenameFile = 30378;
inline constexpr int kCannotFlushFile = 30379;

// Disk page manager.
inline constexpr int kDatabaseInUseCreate = 10461;
inline constexpr int kDatabaseInUseOpen = 10462;
inline constexpr int kWritePage = 10469;
inline constexpr int kInvalidFileFormat = 10470;
inline constexpr int kInvalidPageNo = 10471;
inline constexpr int kInvalidReadPageOffset = 10476;
inline constexpr int kInvalidWritePageOffset = 10477;
inline constexpr int kTablesLocked = 20210;
inline constexpr int kCannotUnlockTables = 20211;
inline constexpr int kDatabaseLockedCommit = 20213;
inline constexpr int kDatabaseLockedOpen = 20230;
inline constexpr int kDatabaseLockedGetPage = 20231;
inline constexpr int kDatabaseLockedFreePage = 20232;
inline constexpr int kInvalidDatabaseFormat = 20237;
inline constexpr int kCannotGetNextObjectID = 30401;
inline constexpr int kPageAlreadyUsed = 30425;
inline constexpr int kPageAlreadyFree = 30427;
inline constexpr int kCannotDeletePFSPage = 30434;

// Numbers of our own choosing for errors that no caller tells apart by number: header and raw
// page reads, header writes, the closed database, refused creation parameters, a full file,
// unaddressable pages and wrong map page types.
inline constexpr int kReadHeader = 10463;
inline constexpr int kWriteHeader = 10464;
inline constexpr int kDatabaseNotOpened = 10465;
inline constexpr int kReadPage = 10468;
inline constexpr int kInvalidCreateParameters = 10478;
inline constexpr int kDatabaseFull = 10479;
inline constexpr int kPageNotAddressable = 30426;
inline constexpr int kWrongPageType = 30428;

// Page encryption.
inline constexpr int kIncorrectPassword = 30445;
inline constexpr int kDecryptPageCRC = 30446;
inline constexpr int kPasswordInvalid = 20298;

// BLOB compression and the compressed block stream. Several numbers share one text; each
// marks the place that raised it.
inline constexpr int kStreamSeekFromBeginning = 10079;  // Seek to a negative position
inline constexpr int kStreamSeekFromCurrent = 10080;    // Seek back before the start
inline constexpr int kStreamBlockPastEnd = 10081;       // block output past the stored bytes
inline constexpr int kStreamHeaderPastEnd = 10082;      // block header past the stored bytes
inline constexpr int kStreamSeekFromEnd = 10083;        // Seek back before the start from end
inline constexpr int kCompressBuffer = 10085;
inline constexpr int kStreamRead = 10086;
inline constexpr int kDecompressBuffer = 10087;
inline constexpr int kDecompressSize = 10088;
inline constexpr int kDecompressChecksum = 10089;
inline constexpr int kStreamWriteBeforeEnd = 10097;
inline constexpr int kStreamExtensionSize = 10098;
inline constexpr int kStreamSeekOrigin = 10099;     // Seek with an unknown origin
inline constexpr int kStreamWriteTooLarge = 10100;  // a write past the largest size
inline constexpr int kStreamWrite = 10101;          // the byte store took fewer bytes
inline constexpr int kStreamSetSizeNegative = 10102;
inline constexpr int kStreamStartPosition = 10103;  // start position outside the store
inline constexpr int kStreamBlockSizeZero = 20149;
inline constexpr int kInvalidBlobCompressionMode = 20257;
// Numbers of our own choosing: a block header that cannot be right, stored blocks whose plain
// size differs from the value's, the PPM coder that is not built, an unknown algorithm, and a
// field naming the PPM algorithm at table creation.
inline constexpr int kStreamBlockHeader = 10084;
inline constexpr int kStreamPlainSizeMismatch = 10090;
inline constexpr int kPPMCompression = 10091;
inline constexpr int kPPMDecompression = 10092;
inline constexpr int kUnknownCompressionAlgorithm = 10093;
inline constexpr int kBlobCompressionUnsupported = 20258;

}  // namespace vdb::errors
