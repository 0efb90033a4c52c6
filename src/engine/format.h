// Every on-disk layout constant of the database file: offsets, sizes, page types and limits.
// All integers in the file are little-endian; offsets are relative to the start of the file
// header, which is byte 0 of an ordinary database file (a database may also sit behind other
// data; see TVDBDatabaseFile::FindSignature). Header only; usable from any thread.
//
// File layout (E = page size):
//   offset  size          content
//   0       76            TVDBDBHeader
//   76      280           TVDBCryptoHeader
//   356     20            TVDBLockedBytes
//   376     4             LastObjectID (signed 32-bit, last object id handed out)
//   380     E * pages     the pages; page N starts at 380 + N * E
//
// TVDBDBHeader (76 bytes):
//   0   16  Signature "VESK_SOFTWARE_DB", 8-bit characters, no terminator
//   16   2  HeaderSize (signed, 76)
//   18   8  Version (IEEE double, 7.9 for files written by this engine)
//   26   2  PageSize (unsigned)
//   28   2  PageCountInExtent (unsigned)
//   30   4  TotalPageCount (signed)
//   34   4  LastUsedPageNo (signed, -1 when none; never a free-space page)
//   38   4  State (signed commit counter)
//   42   1  WriteChangesState (1 while a commit writes pages, 2 when it completed)
//   43   1  Encrypted (0 = plain, 0xFF written when encrypted, any non-zero reads as true)
//   44  32  Reserved, zero
//
// TVDBCryptoHeader (280 bytes):
//   0    2  CryptoHeaderSize (signed, 280)
//   2    1  CryptoAlgorithm (TVDBCryptoAlgorithm)
//   3    1  CryptoMode (0)
//   4  256  ControlBlock (encrypted random bytes; zero when not encrypted)
//   260  4  ControlBlockCRC (engine CRC-32 of the plain control block; zero when not encrypted)
//   264 16  Reserved, zero
//
// TVDBLockedBytes (20 bytes):
//   0    2  LockedByteSize (signed, 20) - the only bytes ever read
//   2    1  FSMByte (reserved lock position)
//   3    1  TablesByte (target of the tables lock)
//   4    1  DBHeaderByte (target of the header lock)
//   5    3  Reserved
//   8    8  FileId (random, non-zero, written when the file is created or first opened for
//           writing; ties a commit journal to its database; present when LockedByteSize >= 16)
//   16   4  Reserved
//
// TVDBDiskPageHeader (first 40 bytes of every page; the rest is the data area):
//   0    4  Signature "VESK" (written on initialisation, never checked)
//   4    4  State (signed page change counter; 0x7FFFFFFF once freed)
//   8    2  PageType (unsigned, see TVDBPageType)
//   10   4  NextPageNo (signed, next page of a page chain, -1 at the end)
//   14   4  CRC32 (engine CRC-32 of the plain data area; set only on encrypted pages)
//   18   1  CRCType (0)
//   19   1  HashType (0)
//   20   1  Cipherype (TVDBCryptoAlgorithm the data area was encrypted with)
//   21   1  MACType (0)
//   22   4  ObjectID (signed, owning object or -1)
//   26   6  RecordID (signed 32-bit PageNo = -1, unsigned 16-bit PageItemNo = 0)
//   32   8  Reserved, zero
//
// Free-space map (D = page data size, X = pages per extent):
//   PFS page j at page j*D*8, one bit per page for D*8 pages (bit p%8 of byte (p % (D*8))/8,
//   1 = in use). EAM page k at page k*D*4*X (one page later when that is a PFS position),
//   two bits per extent for D*4 extents (byte (e % (D*4))/4, shift 2*(e%4)); value 3 = full,
//   1 = has a free page, 0 = never described; the high bit is the full flag.
//
// B+-tree index page data area (page type 12; D = page data size):
//   0    1  IsRoot (1 on the root page)
//   1    1  IsLeaf (1 on leaf pages, 0 on node pages)
//   2    4  LeftPageNo (signed, previous page of the same level, -1 for none)
//   6    4  RightPageNo (signed, next page of the same level, -1 for none)
//   10   1  HasKeys (1 on every tree page)
//   11   1  HasSuffixes (always 0)
//   12   2  KeyPrefixSize (unsigned, key bytes stored in each entry)
//   14   2  EntryCount (unsigned)
//   16   2  PagePrefixSize (unsigned, always 0)
//   18      entries: KeyPrefixSize key bytes, then in a leaf the leaf reference (6-byte record
//           id or 2-byte page amount), in a node a signed 32-bit child page number. Entry 0 of
//           a node carries an all-zero key. A page is full when
//           (EntryCount + 1) * EntrySize + 18 + PagePrefixSize > D.
//   Record key part: a marker byte (1 = NULL, 0 = value) and the value in its memory form; a
//   string value longer than MaxIndexedSize bytes keeps MaxIndexedSize bytes and two zero bytes.
//   Page key: signed 32-bit page number, no marker.
//
// Stored bytes of a BLOB value (compressed block format; an acaNone value is its plain bytes):
//   blocks back to back, each a 20-byte header followed by the compressor's output:
//   0    4  CompressedSize (signed): bytes of compressor output after the header
//   4    4  UncompressedSize (signed): plain bytes in the block, 1..block size
//   8    4  Crc32 (engine CRC-32 of the plain bytes)
//   12   8  OffsetToNextHeader (signed 64-bit): 20 + CompressedSize
//   Every block but the last holds exactly the block size of plain bytes; the value's plain
//   size is the sum of UncompressedSize, its stored size the length of the whole sequence.
#pragma once

#include <cstdint>

namespace vdb::format {

// ---- File header -------------------------------------------------------------------------
inline constexpr char kSignature[] = "VESK_SOFTWARE_DB";
inline constexpr int kSignatureSize = 16;
inline constexpr int16_t kDBHeaderSize = 76;
inline constexpr double kVersion = 7.9;
// Files older than this need repair before use.
inline constexpr double kMinVersionWithoutRepair = 2.99;
inline constexpr uint16_t kDefaultPageSize = 4096;
inline constexpr uint16_t kDefaultPageCountInExtent = 8;
// Smallest page size accepted when creating or opening a file.
inline constexpr uint16_t kMinPageSize = 128;
// First bytes read when looking for the header at offset 0.
inline constexpr int kSignatureProbeSize = 92;
// Window of the header search through the whole file; windows overlap by kSignatureSize.
inline constexpr int kSignatureScanWindow = 10000;

inline constexpr int kHdrSignature = 0;
inline constexpr int kHdrHeaderSize = 16;
inline constexpr int kHdrVersion = 18;
inline constexpr int kHdrPageSize = 26;
inline constexpr int kHdrPageCountInExtent = 28;
inline constexpr int kHdrTotalPageCount = 30;
inline constexpr int kHdrLastUsedPageNo = 34;
inline constexpr int kHdrState = 38;
inline constexpr int kHdrWriteChangesState = 42;
inline constexpr int kHdrEncrypted = 43;
inline constexpr int kHdrReserved = 44;
inline constexpr int kHdrReservedSize = 32;

inline constexpr uint8_t kWriteChangesInProgress = 1;
inline constexpr uint8_t kWriteChangesDone = 2;
inline constexpr uint8_t kEncryptedTrue = 0xFF;

// ---- Crypto header -----------------------------------------------------------------------
inline constexpr int16_t kCryptoHeaderSize = 280;
inline constexpr int kCryptoHeaderSizeField = 0;
inline constexpr int kCryptoAlgorithm = 2;
inline constexpr int kCryptoMode = 3;
inline constexpr int kCryptoControlBlock = 4;
inline constexpr int kControlBlockSize = 256;
inline constexpr int kCryptoControlBlockCRC = 260;
inline constexpr int kCryptoReserved = 264;
inline constexpr int kCryptoReservedSize = 16;

// ---- Lock bytes and object id ------------------------------------------------------------
inline constexpr int16_t kLockedByteSize = 20;
inline constexpr int kLockedByteSizeField = 0;
inline constexpr int kFSMByte = 2;
inline constexpr int kTablesByte = 3;
inline constexpr int kDBHeaderByte = 4;
inline constexpr int kLockedFileId = 8;
inline constexpr int kLockedFileIdSize = 8;
inline constexpr int kLastObjectIDSize = 4;

// ---- Page header -------------------------------------------------------------------------
inline constexpr int kPageHeaderSize = 40;
inline constexpr char kPageSignature[] = "VESK";
inline constexpr int kPageSignatureSize = 4;
inline constexpr int kPgSignature = 0;
inline constexpr int kPgState = 4;
inline constexpr int kPgPageType = 8;
inline constexpr int kPgNextPageNo = 10;
inline constexpr int kPgCRC32 = 14;
inline constexpr int kPgCRCType = 18;
inline constexpr int kPgHashType = 19;
inline constexpr int kPgCipherType = 20;
inline constexpr int kPgMACType = 21;
inline constexpr int kPgObjectID = 22;
inline constexpr int kPgRecordIDPageNo = 26;
inline constexpr int kPgRecordIDPageItemNo = 30;
inline constexpr int kPgReserved = 32;
inline constexpr int kPgReservedSize = 8;

// Page State written when a page is freed, and reported when a page cannot be read.
inline constexpr int32_t kPageStateFreed = 0x7FFFFFFF;
// The page State counter restarts at 0 when it reaches this value.
inline constexpr int32_t kPageStateWrap = 0x7FFFFFFD;
// New pages get a random State below this value.
inline constexpr int32_t kPageStateRandomLimit = 0x3FFFFFFF;

enum TVDBPageType : uint16_t {
  ptUnknown = 0,
  ptEmpty = 1,
  ptEAM = 2,
  ptPFS = 3,
  ptFileSystemDirectory = 4,
  ptActiveSessionList = 5,
  ptTableList = 6,
  ptTableLocks = 7,
  ptTableMetaData = 8,
  ptTableMostUpdated = 9,
  ptTableRecord = 10,
  ptTableBlob = 11,
  ptTableIndex = 12,
};
inline constexpr uint16_t kLastPageType = ptTableIndex;
// Page type value accepted by readers that do not care about the type.
inline constexpr uint16_t kAnyPageType = 255;

// ---- Free-space map ----------------------------------------------------------------------
// Largest TotalPageCount: page numbers are signed 32-bit.
inline constexpr int64_t kMaxPageCount = 0x7FFFFFFF;
// Growth of an empty file, in pages.
inline constexpr int32_t kFirstGrowthStep = 6;
// Other growth steps are the larger of one extent and TotalPageCount / this divisor.
inline constexpr int32_t kGrowthDivisor = 10;
inline constexpr uint8_t kEAMExtentFull = 3;
inline constexpr uint8_t kEAMExtentHasFree = 1;
inline constexpr uint8_t kEAMFullBit = 2;

// ---- Locks ---------------------------------------------------------------------------------
// Default retry loop for locks another process may hold: tries and milliseconds between them.
inline constexpr int kLockRetryCount = 4500;
inline constexpr int kLockRetryDelayMs = 20;
// The tables lock uses a shorter loop.
inline constexpr int kTablesLockRetryCount = 200;

// ---- Page encryption ------------------------------------------------------------------------
// The fixed starting block of the page-encryption chaining, one per cipher block size. Every
// encrypted buffer of every database starts its chaining from it, so these bytes are part of
// the file format and must never change.
inline constexpr uint8_t kChainingStart8[8] = {0x56, 0x51, 0x50, 0x1D, 0x8B, 0x3E, 0xC4, 0x27};
inline constexpr uint8_t kChainingStart16[16] = {0x56, 0x51, 0x50, 0x1D, 0x8B, 0x3E, 0xC4, 0x27,
                                                 0x9A, 0x05, 0xE1, 0x6C, 0x33, 0xB8, 0x4F, 0xD2};
inline constexpr uint8_t kChainingStart24[24] = {0x56, 0x51, 0x50, 0x1D, 0x8B, 0x3E, 0xC4, 0x27,
                                                 0x9A, 0x05, 0xE1, 0x6C, 0x33, 0xB8, 0x4F, 0xD2,
                                                 0x61, 0xAF, 0x17, 0x90, 0xC9, 0x2B, 0x7E, 0x48};

// ---- B+-tree index pages --------------------------------------------------------------------
inline constexpr int kTreeIsRoot = 0;
inline constexpr int kTreeIsLeaf = 1;
inline constexpr int kTreeLeftPageNo = 2;
inline constexpr int kTreeRightPageNo = 6;
inline constexpr int kTreeHasKeys = 10;
inline constexpr int kTreeHasSuffixes = 11;
inline constexpr int kTreeKeyPrefixSize = 12;
inline constexpr int kTreeEntryCount = 14;
inline constexpr int kTreePagePrefixSize = 16;
inline constexpr int kTreePageHeaderSize = 18;
// Size of the suffix pointer that ends an entry when HasSuffixes is set (never written).
inline constexpr int kTreeSuffixPointerSize = 6;

// Reference sizes: child page number in nodes, record id in record index leaves, page amount
// in page index leaves.
inline constexpr int kTreeNodeReferenceSize = 4;
inline constexpr int kRecordReferenceSize = 6;
inline constexpr int kPageReferenceSize = 2;

// Record keys: each part starts with a NULL marker byte; a value cut to MaxIndexedSize bytes is
// followed by this many zero bytes.
inline constexpr uint8_t kKeyPartNotNull = 0x00;
inline constexpr uint8_t kKeyPartNull = 0x01;
inline constexpr int kKeyPartMarkerSize = 1;
inline constexpr int kTruncatedPartAddedSize = 2;
inline constexpr int kDefaultMaxIndexedSize = 20;

// Deepest search path; 4096-byte pages never come near it.
inline constexpr int kMaxKeyPathLevels = 32;

// ---- Page chains, system directory, table list (page cache owner) -------------------------
// Chain header at the start of the first page's data area of every page chain:
//   0  1  header size, always 10
//   1  4  stored size (signed): content bytes stored in the chain
//   5  4  plain size (signed): content size before compression
//   9  1  compression algorithm of the content (0 = none, 1 = zlib)
// Content follows the header in the first page and starts at byte 0 of every later page's data
// area; S stored bytes take ceil((S + 10) / PageDataSize) pages, at least one.
inline constexpr int kChainHeaderSize = 10;
inline constexpr int kChainHdrSize = 0;
inline constexpr int kChainHdrStoredSize = 1;
inline constexpr int kChainHdrPlainSize = 5;
inline constexpr int kChainHdrAlgorithm = 9;
// The system directory chain (page type 4) always starts at this page; 5-byte entries:
// file type (1 byte), first page (signed 32-bit).
inline constexpr int32_t kSystemDirectoryPageNo = 2;
inline constexpr int kSystemDirectoryItemSize = 5;
// Table list entries (page type 6), 272 bytes:
//   0    256  table name: length byte and up to 255 8-bit characters
//   256    4  TableID
//   260    4  MetaDataFilePageNo
//   264    4  MostUpdatedFilePageNo
//   268    4  LocksFilePageNo
inline constexpr int kTableListItemSize = 272;
inline constexpr int kTableListMaxNameLength = 255;
inline constexpr int kTlName = 0;
inline constexpr int kTlTableID = 256;
inline constexpr int kTlMetaDataFilePageNo = 260;
inline constexpr int kTlMostUpdatedFilePageNo = 264;
inline constexpr int kTlLocksFilePageNo = 268;

// ---- BLOB values: the compressed block format (compress) -----------------------------------
inline constexpr int kBlobBlockHeaderSize = 20;
inline constexpr int kBbhCompressedSize = 0;
inline constexpr int kBbhUncompressedSize = 4;
inline constexpr int kBbhCrc32 = 8;
inline constexpr int kBbhOffsetToNextHeader = 12;
// Plain bytes per block of a field unless its definition says otherwise.
inline constexpr int32_t kDefaultBlobBlockSize = 102400;
// Block size the block format takes from the compression mode when none is given (size 0):
// mode 0 -> 102400, 1..3 -> 524288, 4..6 -> 1048576, 7..9 -> 1572864.
inline constexpr int32_t kBlobBlockSizeMode0 = 102400;
inline constexpr int32_t kBlobBlockSizeModes1To3 = 524288;
inline constexpr int32_t kBlobBlockSizeModes4To6 = 1048576;
inline constexpr int32_t kBlobBlockSizeModes7To9 = 1572864;
// Compression modes (strengths) of zlib and bzip2.
inline constexpr int kMinCompressionMode = 1;
inline constexpr int kMaxCompressionMode = 9;

// ---- BLOB pages (page type 11, blob) -------------------------------------------------------
// A record keeps a 6-byte BLOB id (PageNo i32, PageItemNo u16): PageNo 0 or -1 = no value;
// PageItemNo 0xFFFF = a large value whose first page is PageNo; any other = a small value with
// that item number on the shared BLOB page PageNo. Item number 255 is read as large when the
// first page's header fits one (data size strictly between (PageCount - 2) * D and
// PageCount * D), else as small; this writer never gives 255 (nor 0xFFFF) to a small value.
//
// Shared BLOB page data area (values with stored size + 24 < D):
//   0    2  BlobCount (u16)
//   2       entries back to back, each a 22-byte header followed by DataSize stored bytes:
//           0 ItemNo (u16), 2 NumBlocks (i32), 6 DataSize (i64), 14 UncompressedSize (i64)
// Large value, first page: a 22-byte header laid out like an entry header (the 2 leading bytes
// are ignored; 0xFFFF is written), at 22 the list descriptor ListPageNo (i32), ListOffset (u16),
// PageCount (i32); stored bytes from 32 on, then from 0 of every further data page. The page
// list (PageCount i32 page numbers of every data page in order, the first included) starts at
// ListOffset of ListPageNo - the last data page right after the data, or a new page at 0 when
// the data fills the last page - and continues at 0 of pages chained by the page header's
// NextPageNo; it is one byte sequence, so a page number may straddle two list pages.
// BLOB page index: key = shared page number, leaf reference (u16) = bytes allocated on that
// page (sum of 22 + DataSize); a value of stored size S fits when allocated + S + 22 < D - 2.
inline constexpr int kBlobIdNoPageNo = -1;
inline constexpr uint16_t kBlobIdLargeItemNo = 0xFFFF;
inline constexpr uint16_t kBlobIdAmbiguousItemNo = 255;
inline constexpr uint16_t kBlobIdNoItemNo = 0xFFFF;
inline constexpr int kSbpBlobCount = 0;
inline constexpr int kSbpFirstEntry = 2;
inline constexpr int kBlobEntryItemNo = 0;
inline constexpr int kBlobEntryNumBlocks = 2;
inline constexpr int kBlobEntryDataSize = 6;
inline constexpr int kBlobEntryUncompressedSize = 14;
inline constexpr int kBlobEntryHeaderSize = 22;
inline constexpr int kLbpListPageNo = 22;
inline constexpr int kLbpListOffset = 26;
inline constexpr int kLbpPageCount = 28;
inline constexpr int kLbpDataOffset = 32;
inline constexpr int kBlobListEntrySize = 4;
// A value is small when stored size + kBlobSmallValueOverhead < D.
inline constexpr int kBlobSmallValueOverhead = 24;
// Bytes of a shared page the index never hands out (the BlobCount field).
inline constexpr int kBlobPageIndexReserve = 2;
// Stored bytes a value being written keeps in memory before it continues in new BLOB pages.
inline constexpr int64_t kBlobMemoryLimit = 1048576;

// ---- Tables (metadata, change counters, lock file, record pages) --------------------------
// Names in table structures: one length byte and up to 255 8-bit characters.
//
// Metadata chain (page type 8, content compressed as one buffer with zlib mode 1):
//   field count (i32); per field: name, ObjectID (i32), BaseFieldType (u8),
//     AdvancedFieldType (u8), FieldSize (i32); for BLOB base types 18..20 only:
//     BLOBCompressionAlgorithm (u8), BLOBCompressionMode (u8), BLOBBlockSize (i32); then
//     AutoincIncrement, AutoincInitialValue, AutoincMinValue, AutoincMaxValue (i64 each),
//     AutoincCycled (u8), DefaultValue (variant)
//   persistent index count (i32); per index: name, ObjectID (i32), IndexType (u8, 0 = B-tree),
//     Unique (u8), Primary (u8), column count (i32), RootPageNo (i32); per column: field name,
//     Descending (u8), CaseInsensitive (u8), MaxIndexedSize (i32)
//   constraint count (i32); per constraint: ConstraintType (u8: 0 PK, 1 FK, 2 unique,
//     3 not null, 4 check), then
//     not null / check: name, ObjectID (i32), schema, table and column ids (i32 each), schema,
//       table and column names each as a count byte L (name length + 1) and L bytes (the
//       name's length byte and characters); check then MinValue and MaxValue (variants)
//     PK / unique: name, ObjectID (i32), schema, table and index ids (i32 each), schema, table
//       and index names each as an i32 count L and L bytes (length byte and characters);
//       column count (i32); per column: ObjectID (i32), i32 count L and L bytes of its name
//   RootPageNo of the record page index (i32)
//   RootPageNo of the BLOB page index (i32, -1 when the table has no BLOB field)
// Variant: DataType (u8, base type), IsNull (u8, 0xFF when NULL); when not NULL DataSize (i32)
//   and that many bytes of the value in its memory form.
//
// Change-counter chain (page type 9, not compressed), exactly 4 + 8N + 8 bytes:
//   N (i32, field count), N last auto-increment values (i64), TableState (i32),
//   RecordCount (i32, low 32 bits)
//
// Lock file (page type 7, direct chain): 12 bytes per connection slot.
//
// Record page (page type 10; page header ObjectID = TableID; D = page data size,
// R = disk record size):
//   MaxRecordsOnPage M = trunc((D - 1) / (R + 0.125)), at least 1
//   0              ceil(M / 8)  slot bitmap (bit i set: slot i holds a record; bit order as
//                               in the record's null bitmap)
//   ceil(M / 8) + i * R   R     slot i
// Record page index: a page index (page key, 16-bit leaf reference = records on the page).
inline constexpr int kMetadataCompressionMode = 1;
inline constexpr int kMaxObjectNameLength = 255;
inline constexpr int kTableLockBytesPerSession = 12;
inline constexpr int kCounterHeaderSize = 4;
inline constexpr int kCounterValueSize = 8;
inline constexpr int kCounterTrailerSize = 8;
inline constexpr int kMaxConstraintNameRandom = 65534;

}  // namespace vdb::format

namespace vdb {

// Page cipher of a database; stored as one byte in the crypto header and in every encrypted
// page header.
enum TVDBCryptoAlgorithm : uint8_t {
  craRijndael_128 = 0,
  craRijndael_256 = 1,
  craDES_Single = 2,
  craDES_Triple = 3,
  craBlowfish = 4,
  craTwofish_128 = 5,
  craTwofish_256 = 6,
  craSquare = 7,
  craNone = 8,
};

}  // namespace vdb
