// The integrity check finds damaged trees: each case damages one field of a valid tree and
// expects the check to fail naming a page and the condition.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "engine/btree/record_index.h"
#include "memory_index_store.h"
#include "test_records.h"

namespace vdb::test {
namespace {

// With only 200 data bytes per page, 600 keys give a tree at least three levels deep, and that
// depth is asserted before any damage is done.
constexpr int32_t kSession = 1;
constexpr int kDataSize = 200;
constexpr int kKeySize = 5;  // marker + signed 32-bit

// Root, its first child, that child's first leaf, and the leaf to the right of that leaf.
struct TPages {
  int32_t Root, Node, Leaf, SecondLeaf;
};

struct TDamageCase {
  const char* Name;
  std::function<void(TMemoryIndexPageStore&, const TPages&)> Damage;
  // An empty Condition matches any message, so such a case only needs the check to fail and name
  // an index page.
  const char* Condition;  // part of the expected message
};

// Makes gtest print a case by its name in failure output.
void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.Name; }

// Record references are 6 bytes wide.
TVDBBTreePage View(TMemoryIndexPageStore& store, int32_t pageNo) {
  return TVDBBTreePage(store.RawData(pageNo), kDataSize, kKeySize, 6);
}

class EngineBTreeCheck : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(EngineBTreeCheck, FindsTheDamage) {
  TTestRecordLayout layout(std::vector<TTestField>{{bftSignedInt32}});
  TMemoryIndexPageStore store(kDataSize);
  TVDBBTreeRecordIndex index(store, {layout.Column(0)}, false, nullptr);
  const int32_t root = index.CreateIndex(kSession);
  std::vector<uint8_t> record = layout.NewRecord();
  for (int i = 0; i < 600; ++i) {
    // Keys are the even numbers 0 to 1198, each with record id {i, 0}.
    layout.SetInt(record, 0, i * 2);
    index.InsertRecord(kSession, record.data(), {i, 0});
  }
  std::string error;
  TVDBBTreeStats stats;
  ASSERT_TRUE(index.Tree().CheckIntegrity(kSession, &error, &stats)) << error;
  ASSERT_GE(stats.Depth, 3);
  TPages pages{root, View(store, root).ChildPageNo(0), 0, 0};
  pages.Leaf = View(store, pages.Node).ChildPageNo(0);
  pages.SecondLeaf = View(store, pages.Leaf).RightPageNo();

  GetParam().Damage(store, pages);
  // The same index is checked again after the damage, this time without statistics.
  EXPECT_FALSE(index.Tree().CheckIntegrity(kSession, &error));
  EXPECT_NE(error.find("Index page "), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().Condition), std::string::npos) << error;
}

// The cases damage one thing each. The others set a wrong right or left link, set the root flag on
// a leaf, put a non-zero byte in the key of a node's entry 0, write 4 into byte 12 of a leaf, zero
// a leaf's entry count, or flag a node as a leaf.
INSTANTIATE_TEST_SUITE_P(
    Damage, EngineBTreeCheck,
    ::testing::Values(
        TDamageCase{"SwappedLeafEntries",
                    [](auto& s, const TPages& p) {
                      TVDBBTreePage leaf = View(s, p.Leaf);
                      // Exchanges the bytes of the leaf's first two entries, so the second entry
                      // becomes lower than the first.
                      std::swap_ranges(leaf.Entry(0), leaf.Entry(1), leaf.Entry(1));
                    },
                    "is not above the entry before it"},
        TDamageCase{"BrokenRightLink",
                    [](auto& s, const TPages& p) { View(s, p.Leaf).SetRightPageNo(-1); },
                    "RightPageNo is -1"},
        TDamageCase{"BrokenLeftLink",
                    [](auto& s, const TPages& p) { View(s, p.SecondLeaf).SetLeftPageNo(p.Root); },
                    "LeftPageNo"},
        TDamageCase{"RootFlagBelowTheRoot",
                    [](auto& s, const TPages& p) { View(s, p.Leaf).SetIsRoot(true); },
                    "IsRoot set below the root"},
        TDamageCase{"KeyInNodeEntryZero",
                    [](auto& s, const TPages& p) { View(s, p.Node).Key(0)[2] = 7; },
                    "key of entry 0 is not zero"},
        TDamageCase{"WrongKeyPrefixSize",
                    [](auto& s, const TPages& p) { s.RawData(p.Leaf)[12] = 4; },
                    "KeyPrefixSize is 4"},
        TDamageCase{"SeparatorAboveItsSubtree",
                    [](auto& s, const TPages& p) {
                      TVDBBTreePage root = View(s, p.Root);
                      // Writes 1 << 30 into the key of the root's last entry, after its marker
                      // byte; this is above every key stored under that entry, since the keys stop
                      // at 1198.
                      PutI32(root.Key(root.EntryCount() - 1) + 1, 1 << 30);
                    },
                    "outside"},
        TDamageCase{"ChildReachedTwice",
                    [](auto& s, const TPages& p) {
                      TVDBBTreePage node = View(s, p.Node);
                      // The node's second child is made equal to its first, so one subtree is
                      // reached through two entries.
                      node.SetChildPageNo(1, node.ChildPageNo(0));
                    },
                    "reached twice"},
        TDamageCase{"EmptyLeafBelowTheRoot",
                    [](auto& s, const TPages& p) { View(s, p.SecondLeaf).SetEntryCount(0); },
                    "empty leaf"},
        TDamageCase{"LeafInPlaceOfNode",
                    [](auto& s, const TPages& p) { View(s, p.Node).SetIsLeaf(true); }, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vdb::test
