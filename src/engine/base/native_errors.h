// Native error numbers of the engine's EVDBException (the number that ends every message), one
// name per number, for every layer but the B+-tree indexes (btree/index_errors.h). Header only.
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
// Numbers of our own: the locks of a lost handle could not be taken again; writes refused
// after a failed flush or a lost lock.
inline constexpr int kLocksLost = 30380;
inline constexpr int kWritesRefused = 30381;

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

// Connections and table locks.
inline constexpr int kCannotUnlockSessionsFile = 20093;
inline constexpr int kMaxConnectionsExceeded = 20094;
inline constexpr int kCannotDisconnectSession = 20095;
inline constexpr int kTableLockSlotOutsideFile = 20200;
inline constexpr int kTableLockNotFound = 20202;
inline constexpr int kCannotSetTableLock = 20203;
inline constexpr int kCannotUnlockTable = 20204;
inline constexpr int kCannotLockRecord = 20205;
inline constexpr int kCannotUnlockRecord = 20206;
inline constexpr int kCommitLocksFailed = 20233;
inline constexpr int kTableLocksStillExist = 20234;
inline constexpr int kMixedConnectionModes = 20235;
// A number of our own: the slots file lock could not be taken within its retries.
inline constexpr int kSessionsFileLocked = 20096;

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

// Page cache, sessions and transactions.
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

// Page chains, system directory, table list.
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

// Commit journal.
inline constexpr int kErrJournalWrite = 30630;
inline constexpr int kErrJournalRestore = 30631;
inline constexpr int kErrHotJournalReadOnly = 30632;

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

// Tables, records and field types.
inline constexpr int kUnsupportedAdvancedType = 30007;
inline constexpr int kUnsupportedBaseType = 30008;
inline constexpr int kNoSequenceLastValue = 30012;
inline constexpr int kConstraintNotNull = 30026;
inline constexpr int kConstraintNotNullUpdate = 30330;
inline constexpr int kConstraintLower = 30029;
inline constexpr int kConstraintGreater = 30030;
inline constexpr int kNotImplemented = 30040;
inline constexpr int kUnknownDataType = 30050;
inline constexpr int kPrimaryKeyViolated = 30319;
inline constexpr int kUniqueViolated = 30320;
inline constexpr int kFieldNotFound = 30402;
inline constexpr int kFieldNotFoundLast = 30403;
inline constexpr int kDuplicateFieldName = 10424;
inline constexpr int kCannotRepairLargeTable = 10512;
inline constexpr int kNoFieldsSpecified = 20128;
inline constexpr int kNoFieldsSpecifiedInit = 20142;
inline constexpr int kInvalidRecordsOnPage = 20140;
inline constexpr int kRecordPageFull = 20141;
inline constexpr int kRecordNotFoundOnPage = 20143;
inline constexpr int kRecordNotFound = 20144;
inline constexpr int kRecordNotFoundSlot = 20146;
inline constexpr int kAutoincMaxExceeded = 20160;
inline constexpr int kInvalidTableHeader = 20164;
inline constexpr int kRecordTooLarge = 20174;
inline constexpr int kTableOpenExclusiveByUser = 20208;
inline constexpr int kTableLocked = 20209;
inline constexpr int kTableOpenByCursors = 20242;
inline constexpr int kInvalidRecordPageIndex = 20292;

// Numbers of our own choosing for table errors that have none: damaged stored structures, keys
// too wide for an index page, default values that are not constants, names that are too long,
// an operation on a table that is not open, and a record operation rolled back after a failure.
inline constexpr int kDamagedTableMetadata = 30680;
inline constexpr int kDamagedTableCounters = 30681;
inline constexpr int kDamagedRecordPage = 30682;
inline constexpr int kIndexKeyTooWide = 30683;
inline constexpr int kUnsupportedDefault = 30684;
inline constexpr int kNameTooLong = 30685;
inline constexpr int kTableNotOpen = 30686;
inline constexpr int kTransactionRolledBack = 30687;
inline constexpr int kIndexNotFound = 30688;
inline constexpr int kInvalidFieldValue = 30689;
inline constexpr int kIndexExists = 30690;
// A record operation in batch-update mode failed after it changed pages: every uncommitted
// change of the batch was discarded with it.
inline constexpr int kBatchUpdateDiscarded = 30691;
// The temporary file of a temporary index could not be created, written or read.
inline constexpr int kTemporaryFileFailed = 30692;

// The copy statement (interface layer): a target table that exists; then numbers of our own
// choosing for a statement that does not parse or is not complete, a filter on a field that is
// not an integer, a session inside a transaction, and a source file that needs repair (30724
// is retired: BLOB values are copied).
inline constexpr int kCopyTargetExists = 30247;
inline constexpr int kInvalidCopyStatement = 30721;
inline constexpr int kCopyFilterNotInteger = 30722;
inline constexpr int kCopyInTransaction = 30723;
inline constexpr int kCopySourceNeedsRepair = 30725;

// Table maintenance (maintenance): copying a table, restructuring, moving records.
inline constexpr int kRestructureInTransaction = 20180;
inline constexpr int kCopyTableFieldObject = 20297;
inline constexpr int kCopyTableIntoItself = 30447;
inline constexpr int kCopyTableCreateError = 30450;
// Numbers of our own: a batch move whose source and destination share no field, and a copy
// or restructure whose records could not be copied.
inline constexpr int kBatchMoveNoSharedFields = 30730;
inline constexpr int kTableCopyFailed = 30731;

// The engine's components (interface layer), numbers of our own choosing: component arguments
// that do not fit their message format, and an operation whose subsystem is not built into
// this engine.
inline constexpr int kInvalidArguments = 30700;
inline constexpr int kNotAvailable = 30701;
// A query whose DatabaseName names no open database component of its session.
inline constexpr int kQueryDatabaseNotOpen = 30702;

// BLOB storage (blob).
inline constexpr int kBlobCacheNotReleased = 20150;
inline constexpr int kBlobNotFound = 20171;
inline constexpr int kInvalidBlobFieldID = 20172;
inline constexpr int kInvalidBlobFieldSize = 20248;
inline constexpr int kBlobPageFull = 20290;
// Numbers of our own: damaged BLOB pages or page lists; a BLOB stream used against its open
// mode.
inline constexpr int kDamagedBlobStorage = 30710;
inline constexpr int kBlobStreamMode = 30711;
// A pending value held in the session's pages was given back by a rollback before its post.
inline constexpr int kBlobValueDiscarded = 30712;

// Database maintenance (maintenance layer): too little free space for a rebuild's new file,
// connection slots that are not positive, a maintenance operation whose result was failure
// (with the operation's name and log); then a number of our own: the rebuilt file cannot take
// the database's name while a commit journal of the old file lies beside it.
inline constexpr int kNotEnoughFreeSpace = 20303;
inline constexpr int kMaxConnectionsNotPositive = 20274;
inline constexpr int kOperationFailed = 30456;
inline constexpr int kRebuildJournalBesideTarget = 30740;
// A rebuild of a file that another component of this process has open.
inline constexpr int kRebuildFileInUse = 30741;

// Repair (maintenance). Numbers of our own: a file the repair writes (the repaired copy, the
// kept damaged copy, the final rename) failed; the damaged file could not be read back to keep
// a copy.
inline constexpr int kRepairWriteFailed = 30750;
inline constexpr int kRepairReadFailed = 30751;

}  // namespace vdb::errors
