// TVDBInternalDBTransactedAccessFile: a small file stored inside the database as a chain of
// pages of one page type, read and written whole through the page cache under a session
// (system directory, table list, table metadata and change counters). The content may be
// compressed as one buffer (zlib). Called with the database's in-process lock held.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/chain/chain_format.h"

namespace vdb {

class TVDBDiskPageManager;
class TVDBPage;

class TVDBInternalDBTransactedAccessFile {
 public:
  struct TFileSize {
    int32_t StoredSize = 0;
    int32_t PlainSize = 0;
    uint8_t Algorithm = acaNone;
    bool Reloaded = false;  // the first page was just read from disk
  };

  TVDBInternalDBTransactedAccessFile(TVDBDiskPageManager* PageManager, uint16_t PageTypeID);
  TVDBInternalDBTransactedAccessFile(const TVDBInternalDBTransactedAccessFile&) = delete;
  TVDBInternalDBTransactedAccessFile& operator=(const TVDBInternalDBTransactedAccessFile&) = delete;

  // Allocates the first page with an empty chain header; returns its number.
  int32_t CreateFile(int32_t SessionID);
  void OpenFile(int32_t StartPageNo);
  // Removes every page of the chain starting at StartPageNo (-1: the open chain).
  void DeleteFile(int32_t SessionID, int32_t StartPageNo = -1);
  int32_t StartPageNo() const { return FStartPageNo; }

  TFileSize GetFileSize(int32_t SessionID, bool SynchronizeAllowed = false);
  // The plain (uncompressed) content size.
  int32_t GetSize(int32_t SessionID);
  // Grows or cuts the chain to hold NewSize stored bytes and records the sizes and algorithm.
  void SetFileSize(int32_t SessionID, int32_t NewSize, uint8_t Algorithm, int32_t PlainSize);
  // Reads the first `Size` plain content bytes into Buffer.
  void ReadFile(int32_t SessionID, void* Buffer, bool SynchronizeAllowed, int32_t Size);
  // The whole plain content.
  std::vector<uint8_t> ReadAll(int32_t SessionID, bool SynchronizeAllowed = false);
  // Replaces the content with `Size` bytes, compressed as one buffer when CompressionAlgorithm
  // is not acaNone (CompressionMode is the strength, 1..9).
  void WriteFile(int32_t SessionID, const void* Buffer, int CompressionMode,
                 uint8_t CompressionAlgorithm, int32_t Size);
  // Resets the first page (checksums not checked while reading it) to an empty chain.
  void InitFileHeader(int32_t SessionID);
  // Operating-system lock on byte 0 of the chain's first page.
  bool LockFile();
  bool UnlockFile();

  // The page numbers of the chain, first to last.
  std::vector<int32_t> PageNumbers(int32_t SessionID, bool SynchronizeAllowed = false);

 private:
  void CheckOpen() const;
  // Raises kErrChainDamaged when the sizes in the chain header cannot be those of this file.
  void CheckDeclaredSize(const TFileSize& size);
  TVDBPage* GetChainPage(int32_t SessionID, int32_t PageNo, bool SynchronizeAllowed);

  TVDBDiskPageManager* FPageManager;
  uint16_t FPageTypeID;
  int32_t FStartPageNo = -1;
};

}  // namespace vdb
