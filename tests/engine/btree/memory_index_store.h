// Tree pages held in memory, for tests of the B+-tree without the page cache. Pages are
// freed at once (so a use after RemoveIndexPage is caught), new pages start filled with a
// pattern (so reads of bytes never written show up), and every use must be given back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/base/exception.h"
#include "engine/btree/index_page_store.h"

namespace vdb::test {

class TMemoryIndexPageStore : public TVDBIndexPageStore {
 public:
  explicit TMemoryIndexPageStore(int pageDataSize) : FPageDataSize(pageDataSize) {}

  int PageDataSize() const override { return FPageDataSize; }

  TVDBIndexPage GetIndexPage(int32_t /*sessionID*/, int32_t pageNo) override {
    auto it = FPages.find(pageNo);
    if (it == FPages.end())
      throw EVDBException(
          FormatText("Error reading database file page. Page No: %d, type %d", pageNo, 12), 1);
    ++it->second->Uses;
    ++FUsesHeld;
    return TVDBIndexPage(this, it->second.get(), it->second->Data.data(), pageNo);
  }

  TVDBIndexPage AddIndexPage(int32_t sessionID) override {
    const int32_t pageNo = FNextPageNo++;
    auto page = std::make_unique<TPage>();
    page->Data.assign(static_cast<size_t>(FPageDataSize), 0xCD);
    FPages.emplace(pageNo, std::move(page));
    ++FAdded;
    return GetIndexPage(sessionID, pageNo);
  }

  void RemoveIndexPage(int32_t /*sessionID*/, int32_t pageNo) override {
    auto it = FPages.find(pageNo);
    if (it == FPages.end()) throw EVDBException(FormatText("page %d removed twice", pageNo), 1);
    if (it->second->Uses != 0) throw EVDBException(FormatText("page %d removed in use", pageNo), 1);
    FPages.erase(it);
    ++FRemoved;
  }

  int UsesHeld() const { return FUsesHeld; }
  size_t LivePageCount() const { return FPages.size(); }
  int64_t AddedCount() const { return FAdded; }
  int64_t RemovedCount() const { return FRemoved; }
  uint8_t* RawData(int32_t pageNo) { return FPages.at(pageNo)->Data.data(); }

 protected:
  void PutIndexPage(void* token, bool /*dirty*/) noexcept override {
    --static_cast<TPage*>(token)->Uses;
    --FUsesHeld;
  }

 private:
  struct TPage {
    std::vector<uint8_t> Data;
    int Uses = 0;
  };

  int FPageDataSize;
  int32_t FNextPageNo = 3;
  std::map<int32_t, std::unique_ptr<TPage>> FPages;
  int FUsesHeld = 0;
  int64_t FAdded = 0;
  int64_t FRemoved = 0;
};

}  // namespace vdb::test
