// Model-based test of the B+-tree: long random runs of inserts and deletes checked against a
// std::multimap that holds the same (key, record id) entries in the same order.
//
// Cost: every step checks the touched entry (found or gone, its record number, its
// neighbours in both directions) and the entry count; the full order walk and the integrity
// check run every kFullCheckEvery steps and at the end of a run. This keeps about 320,000
// operations within well under a minute under the sanitizers on two cores; checking the
// whole tree on every step would cost minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/btree/btree.h"
#include "engine/types/page_item_id.h"
#include "memory_index_store.h"
#include "test_records.h"

namespace vdb::test {
namespace {

// Every this many steps Run walks the whole tree in order against the model and runs the integrity
// check; the other steps check only the touched entry, its neighbours and the entry count.
constexpr int kFullCheckEvery = 500;
// All tree calls in a run pass this one session number.
constexpr int32_t kSession = 1;

enum class TKind { Int, Double, Text };

// Shared by TModelLess, which defines the expected order, and by Columns(), which turns the same
// Descending and CaseInsensitive flags into the tree's column info, so both sides sort by the same
// rules.
struct TModelColumn {
  TKind Kind;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// A default value is NULL; only the member that matches the column's kind is read by TModelLess
// and MakeRecord, the others stay zero.
struct TModelValue {
  bool Null = true;
  int64_t I = 0;
  double D = 0;
  std::u16string S;
};
using TModelKey = std::vector<TModelValue>;

// Takes copies so it can fold ASCII A to Z to lower case in place; every other code unit,
// non-ASCII included, compares by its raw UTF-16 value. Example: "AB" against "ab" folds to equal
// and returns 0.
int CompareText(std::u16string a, std::u16string b, bool caseInsensitive) {
  if (caseInsensitive) {
    for (auto& c : a) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    for (auto& c : b) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  }
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

// The order the index must produce, written from the values, independent of the key bytes.
struct TModelLess {
  // Points at the config's columns, so the config must outlive the multimap built with this
  // comparator.
  const std::vector<TModelColumn>* Columns;
  int Compare(const TModelKey& a, const TModelKey& b) const {
    for (size_t i = 0; i < Columns->size(); ++i) {
      const TModelColumn& c = (*Columns)[i];
      int r;
      // NULL sorts before any value and two NULLs are equal; the negation below also applies here,
      // so in a descending column NULL sorts last.
      if (a[i].Null || b[i].Null) {
        r = a[i].Null == b[i].Null ? 0 : (a[i].Null ? -1 : 1);
      } else if (c.Kind == TKind::Int) {
        r = a[i].I < b[i].I ? -1 : (a[i].I > b[i].I ? 1 : 0);
      } else if (c.Kind == TKind::Double) {
        r = a[i].D < b[i].D ? -1 : (a[i].D > b[i].D ? 1 : 0);
      } else {
        r = CompareText(a[i].S, b[i].S, c.CaseInsensitive);
      }
      // The first unequal column decides, and a descending column negates only its own result.
      if (r != 0) return c.Descending ? -r : r;
    }
    // All columns equal: the multimap keeps such entries side by side, and InsertOne places them
    // in record id order.
    return 0;
  }
  bool operator()(const TModelKey& a, const TModelKey& b) const { return Compare(a, b) < 0; }
};

struct TModelConfig {
  std::string Name;
  std::vector<TTestField> Fields;
  // Generate must return keys with exactly this many values, since TModelLess and MakeRecord index
  // key[i] for every column.
  std::vector<TModelColumn> Columns;  // one per field, the index covers every field in order
  int MaxIndexedSize = 20;
  // Handed to the in-memory page store; small pages hold few entries, so modest live counts
  // already need several levels.
  int PageDataSize = 256;
  int Operations = 0;
  // Run switches from growing to shrinking once the live entry count reaches this.
  int MaxLive = 0;
  std::function<TModelKey(std::mt19937&)> Generate;
};

// gtest prints a parameter with this, so failures and test names show only the config name.
void PrintTo(const TModelConfig& config, std::ostream* os) { *os << config.Name; }

// Length is uniform in [minLen, maxLen] and each character uniform from the alphabet; an empty
// alphabet would make alphabet.size() - 1 wrap.
std::u16string RandomText(std::mt19937& rng, const std::u16string& alphabet, int minLen,
                          int maxLen) {
  std::uniform_int_distribution<int> len(minLen, maxLen);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::u16string s;
  for (int i = len(rng); i > 0; --i) s.push_back(alphabet[pick(rng)]);
  return s;
}

// Owns one tree over an in-memory page store, the records its entries point at, and the multimap
// model. As the tree's full key reader it rebuilds a full key from the stored record when short
// keys tie.
class TModelRun : public TVDBFullKeyReader {
 public:
  // Members initialise in declaration order: Columns() reads FConfig and FLayout, and FTree takes
  // FStore and FKeyRef, so all of those are declared before the members that use them. The fixed
  // seed makes every run repeat.
  explicit TModelRun(const TModelConfig& config)
      : FConfig(config),
        FLayout(config.Fields),
        FKeyRef(Columns()),
        FStore(config.PageDataSize),
        FTree(FStore, FKeyRef),
        FModel(TModelLess{&FConfig.Columns}),
        FRng(20261214) {
    // Registered before any insert, because inserts may already need full keys to place tied
    // entries.
    FTree.SetFullKeyReader(this);
    // Kept so the end of Run can check that the root page number never moved.
    FRoot = FTree.CreateTree(kSession);
  }

  // The reference is the record id stored in the entry; at() throws if that record was already
  // erased from FRecords.
  void ReadFullKey(int32_t, const uint8_t* reference, uint8_t* fullKey) override {
    FKeyRef.BuildFullKey(FRecords.at(RefId(TVDBPageItemID::Read(reference))).data(), fullKey);
  }

  void Run() {
    // Grow with 70% inserts until MaxLive entries are live, then shrink with 30% inserts until
    // three or fewer remain, so the tree repeatedly deepens and collapses through splits and
    // merges.
    bool growing = true;
    std::uniform_real_distribution<double> coin(0, 1);
    for (int step = 1; step <= FConfig.Operations; ++step) {
      if (growing && static_cast<int>(FLive.size()) >= FConfig.MaxLive) growing = false;
      if (!growing && FLive.size() <= 3) growing = true;
      const double insertChance = growing ? 0.7 : 0.3;
      // An empty tree always gets an insert; otherwise about 5% of the delete steps try a delete
      // that must fail.
      if (FLive.empty() || coin(FRng) < insertChance)
        InsertOne();
      else if (coin(FRng) < 0.05)
        DeleteMissing();
      else
        DeleteOne();
      // A failed ASSERT inside a helper returns only from that helper, so the run stops here at
      // the first failing step and names it.
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << FConfig.Name << ": first failure at step " << step;
        return;
      }
      if (step % kFullCheckEvery == 0) CheckAll();
    }
    CheckAll();
    // Emptying the tree shrinks it back to its root leaf.
    while (!FLive.empty() && !::testing::Test::HasFailure()) DeleteOne();
    CheckAll();
    // Only the root leaf page may remain; every other page must have been freed.
    EXPECT_EQ(FStore.LivePageCount(), 1u) << FConfig.Name;
    EXPECT_EQ(FTree.RootPageNo(), FRoot);
    // The run must have grown the tree past one level of nodes to exercise node splits and
    // merges.
    EXPECT_GE(FMaxDepth, 3) << FConfig.Name;
  }

 private:
  using TModel = std::multimap<TModelKey, TVDBPageItemID, TModelLess>;

  // One column info per model column, built from layout field i with that column's flags and the
  // config's MaxIndexedSize.
  std::vector<TVDBIndexColumnInfo> Columns() const {
    std::vector<TVDBIndexColumnInfo> columns;
    for (size_t i = 0; i < FConfig.Columns.size(); ++i)
      columns.push_back(FLayout.Column(static_cast<int>(i), FConfig.Columns[i].Descending,
                                       FConfig.Columns[i].CaseInsensitive, FConfig.MaxIndexedSize));
    return columns;
  }

  // Packs PageNo, taken as unsigned 32 bits, above the 16-bit item number; example {2, 5} gives
  // 0x20005. Item numbers fit in 16 bits, so different ids give different numbers.
  static uint64_t RefId(const TVDBPageItemID& id) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(id.PageNo)) << 16) | id.PageItemNo;
  }

  // NULL values are skipped, leaving the field as NewRecord made it. Text for ANSI fields narrows
  // each char16_t to char, which keeps the ASCII alphabets used here intact.
  std::vector<uint8_t> MakeRecord(const TModelKey& key) const {
    std::vector<uint8_t> r = FLayout.NewRecord();
    for (size_t i = 0; i < key.size(); ++i) {
      const int field = static_cast<int>(i);
      if (key[i].Null) continue;
      switch (FConfig.Columns[i].Kind) {
        case TKind::Int:
          FLayout.SetInt(r, field, key[i].I);
          break;
        case TKind::Double:
          FLayout.SetDouble(r, field, key[i].D);
          break;
        case TKind::Text:
          if (IsWideStringFieldType(FConfig.Fields[i].Type))
            FLayout.SetWide(r, field, key[i].S);
          else
            FLayout.SetAnsi(r, field, std::string(key[i].S.begin(), key[i].S.end()));
          break;
      }
    }
    return r;
  }

  // Scans the run of equal keys for the one entry with this record id; the duplicate-heavy config
  // makes such runs long.
  TModel::iterator ModelFind(const TModelKey& key, const TVDBPageItemID& id) {
    auto [first, last] = FModel.equal_range(key);
    for (auto it = first; it != last; ++it)
      if (it->second == id) return it;
    return FModel.end();
  }

  // The three buffers every tree call takes: the short key, the full key and the record id
  // reference.
  struct TKeys {
    std::vector<uint8_t> Short, Full, Ref;
  };
  // Built from the stored record, so the record must still be in FRecords; DeleteOne calls this
  // before erasing it.
  TKeys KeysOf(const TVDBPageItemID& id) {
    TKeys k;
    const std::vector<uint8_t>& record = FRecords.at(RefId(id));
    k.Short.resize(static_cast<size_t>(FKeyRef.ShortKeySize()));
    k.Full.resize(static_cast<size_t>(FKeyRef.FullKeySize()));
    k.Ref.resize(TVDBPageItemID::kSize);
    FKeyRef.BuildShortKey(record.data(), k.Short.data());
    FKeyRef.BuildFullKey(record.data(), k.Full.data());
    id.Write(k.Ref.data());
    return k;
  }

  void InsertOne() {
    TModelKey key = FConfig.Generate(FRng);
    // Empty strings are stored as NULL; the model says so too.
    for (TModelValue& v : key)
      if (!v.Null && v.S.empty() && FConfig.Columns[&v - key.data()].Kind == TKind::Text)
        v.Null = true;
    // The counter makes ids unique and the random page number scatters them, so equal keys arrive
    // in random id order.
    ++FCounter;
    // Page is (FCounter >> 16) * 100000 plus a random number below 100000, item is the low 16
    // bits. Example: FCounter 70000 gives item 4464 and a page in [100000, 199999]. Counters in
    // one 65536 block differ in item, different blocks use disjoint page ranges.
    const TVDBPageItemID id{static_cast<int32_t>((FCounter >> 16) * 100000 + FRng() % 100000),
                            static_cast<uint16_t>(FCounter & 0xFFFF)};
    // Stored before the insert, since the tree may call ReadFullKey for this very entry while
    // placing it.
    FRecords[RefId(id)] = MakeRecord(key);
    const TKeys k = KeysOf(id);
    FTree.InsertLeafEntry(kSession, k.Short.data(), k.Full.data(), k.Ref.data());
    // Equal keys sit in record id order.
    auto [first, last] = FModel.equal_range(key);
    auto hint = first;
    while (hint != last && hint->second < id) ++hint;
    auto it = FModel.emplace_hint(hint, key, id);
    // A flat list of live entries lets DeleteOne and DeleteMissing pick one uniformly.
    FLive.emplace_back(key, id);
    CheckPresent(k, it);
  }

  void DeleteOne() {
    // Needs at least one live entry; Run calls the delete steps only when FLive is non-empty.
    std::uniform_int_distribution<size_t> pick(0, FLive.size() - 1);
    const size_t index = pick(FRng);
    const auto [key, id] = FLive[index];
    // Moves the last entry into the gap; the list's order carries no meaning.
    FLive[index] = FLive.back();
    FLive.pop_back();
    // Keys are built before FRecords.erase below, because KeysOf reads the record.
    const TKeys k = KeysOf(id);
    auto it = ModelFind(key, id);
    ASSERT_NE(it, FModel.end());
    // Zero-based rank before deletion; after the erase the following entry holds this rank, which
    // CheckGone verifies.
    const int64_t rank = std::distance(FModel.begin(), it);
    ASSERT_TRUE(FTree.DeleteLeafEntry(kSession, k.Short.data(), k.Full.data(), k.Ref.data()));
    FModel.erase(it);
    FRecords.erase(RefId(id));
    CheckGone(k, rank);
  }

  // An existing key with a record id that is not in the tree must not delete anything.
  void DeleteMissing() {
    std::uniform_int_distribution<size_t> pick(0, FLive.size() - 1);
    // Only the reference changes, so the short and full keys match a live entry and the search
    // reaches its run of equal keys.
    const TVDBPageItemID id = FLive[pick(FRng)].second;
    TKeys k = KeysOf(id);
    TVDBPageItemID other = id;
    // InsertOne only makes non-negative page numbers, so this id is in no entry.
    other.PageNo = -7;
    other.Write(k.Ref.data());
    EXPECT_FALSE(FTree.DeleteLeafEntry(kSession, k.Short.data(), k.Full.data(), k.Ref.data()));
    EXPECT_EQ(FTree.GetEntryCount(kSession), static_cast<int64_t>(FModel.size()));
  }

  // A null key buffer makes ReadEntry fill only the record id.
  TVDBPageItemID RefAt(const TVDBKeyPath& position) {
    uint8_t ref[TVDBPageItemID::kSize];
    FTree.ReadEntry(kSession, position, nullptr, ref);
    return TVDBPageItemID::Read(ref);
  }

  void CheckPresent(const TKeys& k, TModel::iterator it) {
    TVDBKeyPath position;
    ASSERT_TRUE(FTree.FindEntry(kSession, {k.Short.data(), k.Full.data(), k.Ref.data()}, position));
    ASSERT_EQ(RefAt(position), it->second);
    // Record numbers count from 1, so the model's zero-based distance gets 1 added: the first
    // entry is record 1.
    ASSERT_EQ(FTree.GetRecNo(kSession, position), std::distance(FModel.begin(), it) + 1);
    TVDBKeyPath prior = position;
    // The tree must find no neighbour exactly where the model has none, and otherwise land on the
    // model's neighbour.
    if (it == FModel.begin()) {
      ASSERT_FALSE(FTree.GetPriorPosition(kSession, prior));
    } else {
      ASSERT_TRUE(FTree.GetPriorPosition(kSession, prior));
      ASSERT_EQ(RefAt(prior), std::prev(it)->second);
    }
    TVDBKeyPath next = position;
    if (std::next(it) == FModel.end()) {
      ASSERT_FALSE(FTree.GetNextPosition(kSession, next));
    } else {
      ASSERT_TRUE(FTree.GetNextPosition(kSession, next));
      ASSERT_EQ(RefAt(next), std::next(it)->second);
    }
    ASSERT_EQ(FTree.GetEntryCount(kSession), static_cast<int64_t>(FModel.size()));
  }

  void CheckGone(const TKeys& k, int64_t rank) {
    TVDBKeyPath position;
    // FindEntry must now fail; position is then reused as output of SetRecNo.
    ASSERT_FALSE(
        FTree.FindEntry(kSession, {k.Short.data(), k.Full.data(), k.Ref.data()}, position));
    ASSERT_EQ(FTree.GetEntryCount(kSession), static_cast<int64_t>(FModel.size()));
    // If the deleted entry was the last, no entry takes its rank.
    if (rank < static_cast<int64_t>(FModel.size())) {
      FTree.SetRecNo(kSession, rank + 1, position);
      ASSERT_EQ(RefAt(position), std::next(FModel.begin(), rank)->second);
    }
  }

  // Walks the tree from its first position in step with the multimap, and fails if either side has
  // entries left over.
  void CheckAll() {
    std::string error;
    TVDBBTreeStats stats;
    ASSERT_TRUE(FTree.CheckIntegrity(kSession, &error, &stats)) << FConfig.Name << ": " << error;
    ASSERT_EQ(stats.EntryCount, static_cast<int64_t>(FModel.size()));
    FMaxDepth = std::max(FMaxDepth, stats.Depth);
    TVDBKeyPath position;
    bool more = FTree.GetFirstPosition(kSession, position);
    for (const auto& [key, id] : FModel) {
      ASSERT_TRUE(more);
      ASSERT_EQ(RefAt(position), id);
      more = FTree.GetNextPosition(kSession, position);
    }
    ASSERT_FALSE(more);
    // Every tree call must have released the pages it held in the store.
    ASSERT_EQ(FStore.UsesHeld(), 0);
  }

  // A reference: GetParam()'s config must outlive the run.
  const TModelConfig& FConfig;
  TTestRecordLayout FLayout;
  TVDBRecordKeyRef FKeyRef;
  TMemoryIndexPageStore FStore;
  TVDBBTree FTree;
  TModel FModel;
  std::mt19937 FRng;
  // Records keyed by RefId; ReadFullKey and KeysOf read them, DeleteOne erases them.
  std::map<uint64_t, std::vector<uint8_t>> FRecords;
  std::vector<std::pair<TModelKey, TVDBPageItemID>> FLive;
  uint64_t FCounter = 0;
  int32_t FRoot = -1;
  // Deepest tree seen by CheckAll; Run requires at least 3 at the end.
  int FMaxDepth = 0;
};

// Brace order follows the TModelValue fields: Null, I, D, S.
TModelValue Int(int64_t v) { return {false, v, 0, {}}; }
TModelValue Dbl(double v) { return {false, 0, v, {}}; }
TModelValue Text(std::u16string s) { return {false, 0, 0, std::move(s)}; }
TModelValue Null() { return {}; }

std::vector<TModelConfig> Configs() {
  std::vector<TModelConfig> configs;
  configs.push_back({"Int32Ascending",
                     {{bftSignedInt32}},
                     {{TKind::Int}},
                     20,
                     256,
                     90000,
                     1500,
                     [](std::mt19937& rng) {
                       // Values span [-50000, 49999], so negative and positive keys mix.
                       return TModelKey{Int(static_cast<int32_t>(rng() % 100000) - 50000)};
                     }});
  configs.push_back({"Int64DescendingManyDuplicates",
                     {{bftSignedInt64}},
                     {{TKind::Int, true}},
                     20,
                     256,
                     80000,
                     1500,
                     [](std::mt19937& rng) {
                       // About one key in 16 is NULL; the rest take 40 distinct values, so with up
                       // to 1500 live entries nearly every key repeats. The larger products exceed
                       // the 32-bit range.
                       return TModelKey{rng() % 16 == 0
                                            ? Null()
                                            : Int(static_cast<int64_t>(rng() % 40) * 1000000007LL)};
                     }});
  // Strings of up to 14 characters in a 16-character wide field with MaxIndexedSize 20, so longer
  // values tie on their first 10 characters and need full keys; mixed case tests case-insensitive
  // ties, and zero-length strings become NULL.
  configs.push_back(
      {"WideStringCaseInsensitiveCut",
       {{bftWideVarchar, 16}},
       {{TKind::Text, false, true}},
       20,
       256,
       50000,
       1000,
       [](std::mt19937& rng) { return TModelKey{Text(RandomText(rng, u"abAB", 0, 14))}; }});
  configs.push_back(
      {"CharAscendingDoubleDescending",
       {{bftVarchar, 6}, {bftDouble}},
       {{TKind::Text}, {TKind::Double, true}},
       20,
       200,
       80000,
       1500,
       [](std::mt19937& rng) {
         // The double is (0..8) * 0.25 - 1, one of nine values from -1 to 1; example 8 gives 1.0.
         // The text uses three letters and at most three characters, so pairs repeat often.
         TModelKey key{Text(RandomText(rng, u"xyz", 0, 3)), Dbl((rng() % 9) * 0.25 - 1)};
         // About one key in ten has a NULL second column.
         if (rng() % 10 == 0) key[1] = Null();
         return key;
       }});
  return configs;
}

class EngineBTreeModel : public ::testing::TestWithParam<TModelConfig> {};

TEST_P(EngineBTreeModel, RandomInsertsAndDeletesMatchMultimap) {
  TModelRun run(GetParam());
  run.Run();
}

// Each instance is named after its config.
INSTANTIATE_TEST_SUITE_P(Keys, EngineBTreeModel, ::testing::ValuesIn(Configs()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
}  // namespace vdb::test
