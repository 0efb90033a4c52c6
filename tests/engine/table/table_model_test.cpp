// Model test: random inserts, updates and deletes against an in-memory model of the records,
// in three mixes of field types that together cover every base type a record stores, checking
// the touched record, the counters and the state stamp at every step and every order, record
// number and search periodically, after a rollback and after a reopen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "support/error_of.h"
#include "table_fixture.h"

namespace vdb::test {
namespace {

// One field layout per run. By position, field 0 is the text column that ByS indexes and field 1
// is the key K. TextIndexOptions apply to ByS only.
struct TMix {
  const char* Name;
  std::vector<TVDBFieldDef> Fields;  // field 0 "S" is text, field 1 "K" the unique key
  unsigned TextIndexOptions;
};

// Returns the layouts in parameter order 0, 1, 2. No field type appears in more than one of the
// three, so together they reach each base type once.
std::vector<TMix> Mixes() {
  using F = TVDBFieldDef;
  return {
      {"ansi",
       {F("S", aftString, 6), F("K", aftInteger), F("I8", aftShortint), F("U16", aftWord),
        F("D", aftDouble), F("Dt", aftDate), F("B", aftBoolean)},
       ixCaseInsensitive},
      {"wide",
       {F("S", aftWideString, 5), F("K", aftLargeint), F("U8", aftByte), F("I16", aftSmallint),
        F("Sg", aftSingle), F("Tm", aftTime), F("Cur", aftCurrency), F("By", aftBytes, 3)},
       ixDescending},
      {"fixed",
       {F("S", aftChar, 4), F("K", aftCardinal), F("W", aftWideChar, 3), F("X", aftExtended),
        F("DT", aftDateTime), F("VB", aftVarBytes, 4)},
       ixDescending | ixCaseInsensitive},
  };
}

// Fixture for one mix, chosen by the test parameter, which also seeds Rng. Model holds the
// expected image of every live record by record id, and State holds the expected TableState. The
// helpers update both only after the table reports success.
class TableModel : public TTableFixture, public ::testing::WithParamInterface<int> {
 protected:
  using TImage = std::vector<uint8_t>;
  using TModel = std::map<TVDBPageItemID, TImage>;

  // Binds C to table M and caches T. The test calls it again after Reopen so that C and T refer to
  // the reopened table.
  void Open() {
    C = CursorOn("M");
    T = &Data->OpenTable(C);
  }

  // Values come from small ranges so that equal keys, NULLs and ties are common. small runs from
  // -1 to 5. Floats therefore become -0.5 to 2.5 in steps of 0.5 and dates 44999.75 to 45001.25.
  // Booleans are true for 3, 4 and 5. Unsigned kinds get small + 1, so 0 to 6, which keeps them
  // non-negative.
  TVDBVariant RandomValue(const TVDBFieldDef& f) {
    // The unique key takes enough values for hundreds of records, with some collisions.
    if (f.Name == "K")
      return Rng() % 50 == 0 ? TVDBVariant::Null(f.BaseFieldType)
                             : TVDBVariant::Integer(bftSignedInt64, Rng() % 1200);
    // Non-key fields are NULL one time in six.
    if (Rng() % 6 == 0) return TVDBVariant::Null(f.BaseFieldType);
    const int small = static_cast<int>(Rng() % 7) - 1;
    switch (f.BaseFieldType) {
      case bftChar:
      case bftVarchar: {
        // Few letters in both cases, so that case-insensitive ties and empty strings occur.
        std::string s;
        // Length runs from 0 to FieldSize inclusive, so a 6-wide field gets 0 to 6 letters and an
        // empty string can occur.
        const size_t n = Rng() % static_cast<size_t>(f.FieldSize + 1);
        for (size_t i = 0; i < n; ++i) s.push_back("aAbB"[Rng() % 4]);
        return TVDBVariant::Ansi(s);
      }
      case bftWideChar:
      case bftWideVarchar: {
        std::u16string s;
        const size_t n = Rng() % static_cast<size_t>(f.FieldSize + 1);
        // Four code units, two of them outside ASCII, with mixed case for the case-insensitive
        // mixes.
        for (size_t i = 0; i < n; ++i) s.push_back(u"a\u0416B\u00e9"[Rng() % 4]);
        return TVDBVariant::Wide(s);
      }
      case bftBytes:
      case bftVarBytes: {
        std::string s;
        // Byte fields always get exactly FieldSize bytes, each 0, 1 or 2, so equal values are
        // frequent.
        for (int i = 0; i < f.FieldSize; ++i) s.push_back(static_cast<char>(Rng() % 3));
        return TVDBVariant::Ansi(s, f.BaseFieldType);
      }
      case bftSingle:
      case bftDouble:
      case bftExtended:
      case bftCurrency:
        // Every float kind, currency included, is given a double value.
        return TVDBVariant::Float(bftDouble, small * 0.5);
      case bftDate:
      case bftTime:
      case bftDateTime:
        return TVDBVariant::DateTime(f.BaseFieldType, 45000 + small * 0.25);
      case bftLogical:
        return TVDBVariant::Boolean(small > 2);
      case bftUnsignedInt8:
      case bftUnsignedInt16:
      case bftUnsignedInt32:
        return TVDBVariant::Integer(bftSignedInt64, small + 1);
      default:
        return TVDBVariant::Integer(bftSignedInt64, small);
    }
  }

  // Each field is set with probability one half. The rest keep what the buffer held: defaults
  // after InitRecordForInsert, or the old values on update. Field 1, K, is always drawn anew, so
  // every insert and update tries a fresh key.
  void FillRandom(TImage& record) {
    const TVDBFieldDefs& fields = T->Fields().Fields();
    for (int i = 0; i < fields.Count(); ++i)
      if (Rng() % 2 == 0 || i == 1)
        T->Fields().SetFieldValue(record.data(), i, RandomValue(fields[i]));
  }

  // Unique key "K": another record with an equal key (NULL equals NULL) is a duplicate.
  bool Duplicate(const TImage& record, const TVDBPageItemID* self) {
    // Scans the whole model with the ByK comparator, so the check is linear in the record count.
    // Skipping self means a record that keeps its own key is not a duplicate.
    TVDBBTreeRecordIndex& k = T->Indexes().Index(KIndex());
    for (const auto& [id, image] : Model)
      if ((!self || id != *self) && k.CompareRecordBuffersByIndex(image.data(), record.data()) == 0)
        return true;
    return false;
  }
  // Looks ByK up by name on each call.
  int KIndex() { return T->Indexes().Defs().IndexOf("ByK"); }

  // Both counters must match after every step, failed ones included, which must change neither.
  void CheckCounters() {
    ASSERT_EQ(T->RecordCount(), static_cast<int64_t>(Model.size()));
    ASSERT_EQ(T->TableState(), State);
  }

  // Predicts the unique-key outcome from the model before posting. A refused insert returns
  // without touching Model or State. An accepted one records the new id and reads the stored
  // record back to compare it byte for byte.
  void Insert() {
    T->InitRecordForInsert(C);
    FillRandom(C.RecordBuffer);
    const bool dup = Duplicate(C.RecordBuffer, nullptr);
    const std::string error = ErrorOf([&] { T->InsertRecord(C); });
    if (dup) {
      // An insert duplicate names the constraint built for the unique index on K.
      ASSERT_NE(error.find("Constraint unique 'C_Unique$K' violated"), std::string::npos) << error;
      return;
    }
    ASSERT_EQ(error, "");
    ++State;
    Model[C.CurrentRecordID] = C.RecordBuffer;
    TImage stored(C.RecordBuffer.size());
    ASSERT_TRUE(T->Records().GetRecord(C.SessionID, C.CurrentRecordID, stored.data()));
    ASSERT_EQ(stored, C.RecordBuffer);
  }

  // Positions C on a uniformly chosen record by loading its id and image directly, without
  // navigating. PathTableState -1 is a value State never takes, since State starts at 0 and only
  // grows or is restored. Callers must ensure Model is not empty, because the modulo would
  // otherwise divide by zero.
  TModel::iterator PickRecord() {
    auto it = Model.begin();
    std::advance(it, static_cast<long>(Rng() % Model.size()));
    C.CurrentRecordID = it->first;
    C.RecordBuffer = it->second;
    C.AtBOF = C.AtEOF = false;
    C.PathTableState = -1;
    return it;
  }

  void Update() {
    if (Model.empty()) return;
    auto it = PickRecord();
    FillRandom(C.RecordBuffer);
    const bool dup = Duplicate(C.RecordBuffer, &it->first);
    const std::string error = ErrorOf([&] { T->UpdateRecord(C); });
    if (dup) {
      // Update refusals are only checked for the shared "Duplicate found" text, not the constraint
      // name.
      ASSERT_NE(error.find("Duplicate found"), std::string::npos) << error;
      return;
    }
    ASSERT_EQ(error, "");
    ++State;
    it->second = C.RecordBuffer;
    TImage stored(C.RecordBuffer.size());
    ASSERT_TRUE(T->Records().GetRecord(C.SessionID, it->first, stored.data()));
    ASSERT_EQ(stored, it->second);
  }

  // Deletes a random record under natural or ByS order and checks where the cursor lands. It
  // should be on the record that followed in that order, on the one before if it was last, or at
  // BOF and EOF together if it was the only one. For order [a, b, c], deleting c at pos 2 expects
  // b.
  void Delete() {
    if (Model.empty()) return;
    T->SetCurrentIndex(C, Rng() % 2 ? "" : "ByS");
    auto it = PickRecord();
    // The order is computed before the erase, while the deleted record's position can still be
    // found in it.
    const std::vector<TVDBPageItemID> order = ExpectedOrder(C.CurrentIndexID);
    const auto pos = std::find(order.begin(), order.end(), it->first) - order.begin();
    T->DeleteRecord(C);
    Model.erase(it);
    ++State;
    if (order.size() == 1) {
      ASSERT_TRUE(C.AtBOF && C.AtEOF);
    } else {
      // pos + 1 < size picks the follower. Otherwise pos is the last slot and the predecessor is
      // expected.
      const size_t expected = static_cast<size_t>(pos) + 1 < order.size() ? pos + 1 : pos - 1;
      ASSERT_EQ(C.CurrentRecordID, order[expected]);
    }
  }

  // The record ids in the order of the index with this id (-1: natural order).
  std::vector<TVDBPageItemID> ExpectedOrder(int32_t indexID) {
    // Natural order is the model map's ascending id order. Index order sorts by the index
    // comparator and breaks ties by id, so records with equal keys follow in ascending id.
    std::vector<TVDBPageItemID> ids;
    for (const auto& [id, image] : Model) ids.push_back(id);
    if (indexID < 0) return ids;
    TVDBBTreeRecordIndex& index = T->Indexes().Index(T->Indexes().IndexOfID(indexID));
    std::stable_sort(ids.begin(), ids.end(), [&](const TVDBPageItemID& a, const TVDBPageItemID& b) {
      const int r = index.CompareRecordBuffersByIndex(Model[a].data(), Model[b].data());
      return r != 0 ? r < 0 : a < b;
    });
    return ids;
  }

  // Covers natural order and every index. It scans forward from BOF and backward from EOF against
  // ExpectedOrder and probes 1-based record numbers. For indexes it also checks exact and prefix
  // search, FindClosest, position comparison and the range count. C is left in natural order.
  void CheckOrders() {
    for (int i = -1; i < T->Indexes().Count(); ++i) {
      const int32_t indexID = i < 0 ? -1 : T->Indexes().Def(i).ObjectID;
      C.CurrentIndexID = indexID;
      C.PathTableState = -1;
      const std::vector<TVDBPageItemID> expected = ExpectedOrder(indexID);
      std::vector<TVDBPageItemID> forward;
      // Starting at BOF, grmNext yields the first record, and each returned buffer must equal the
      // model image.
      C.AtBOF = true;
      C.AtEOF = false;
      while (T->GetRecordBuffer(C, grmNext) == grrOK) {
        ASSERT_EQ(C.RecordBuffer, Model[C.CurrentRecordID]);
        forward.push_back(C.CurrentRecordID);
      }
      ASSERT_EQ(forward, expected) << "index " << i;
      std::vector<TVDBPageItemID> backward;
      C.AtEOF = true;
      C.AtBOF = false;
      while (T->GetRecordBuffer(C, grmPrior) == grrOK) backward.push_back(C.CurrentRecordID);
      // The backward scan collects ids last to first, so they are reversed before comparing.
      std::reverse(backward.begin(), backward.end());
      ASSERT_EQ(backward, expected) << "index " << i;
      // An empty table has no record numbers or keys to probe.
      if (expected.empty()) continue;
      // Record numbers both ways.
      for (int probe = 0; probe < 5; ++probe) {
        const size_t n = Rng() % expected.size();
        // Record n + 1 must be expected[n], since numbers are 1-based.
        ASSERT_TRUE(T->SetRecNo(C, static_cast<int64_t>(n + 1)));
        ASSERT_EQ(C.CurrentRecordID, expected[n]);
        ASSERT_EQ(T->GetRecNo(C), static_cast<int64_t>(n + 1));
      }
      // Natural order has no index, so the search checks below run for indexes only.
      if (i < 0) continue;
      TVDBBTreeRecordIndex& index = T->Indexes().Index(i);
      // Exact search lands on the first record with an equal key; a prefix search (first
      // column only) on the first record whose first column is equal.
      const TVDBPageItemID target = expected[Rng() % expected.size()];
      // partCount -1 searches on every key part and 1 on the first column only. For the
      // single-column indexes both searches expect the same record.
      const int parts = index.KeyRef().PartCount();
      for (const int partCount : {-1, 1}) {
        ASSERT_TRUE(T->FindKey(C, scEqual, Model[target].data(), partCount));
        const auto first = std::find_if(expected.begin(), expected.end(), [&](auto& id) {
          // The expected hit is the first record in index order whose short key matches the
          // target's on the compared parts. For the full search the whole index comparison must
          // also be equal.
          std::vector<uint8_t> a(static_cast<size_t>(index.KeyRef().ShortKeySize()));
          std::vector<uint8_t> b(a.size());
          index.KeyRef().BuildShortKey(Model[id].data(), a.data());
          index.KeyRef().BuildShortKey(Model[target].data(), b.data());
          bool tie = false;
          const int r =
              index.KeyRef().CompareShortKeys(a.data(), b.data(), partCount < 0 ? parts : 1, &tie);
          return r == 0 && (partCount > 0 || index.CompareRecordBuffersByIndex(
                                                 Model[id].data(), Model[target].data()) == 0);
        });
        ASSERT_EQ(C.CurrentRecordID, *first);
      }
      // Closest to a record id that does not exist: the next one in order, else the last.
      TVDBPageItemID missing = target;
      missing.PageItemNo = 0xFFFF;
      ASSERT_TRUE(T->FindClosest(C, Model[target].data(), missing));
      const auto after = std::find_if(expected.begin(), expected.end(), [&](auto& id) {
        const int r = index.CompareRecordBuffersByIndex(Model[id].data(), Model[target].data());
        return r > 0 || (r == 0 && missing < id);
      });
      ASSERT_EQ(C.CurrentRecordID, after == expected.end() ? expected.back() : *after);
      // Positions compare as the order does.
      const size_t a = Rng() % expected.size();
      const size_t b = Rng() % expected.size();
      const int r = index.CompareRecordPositionsInIndex(Model[expected[a]].data(), expected[a],
                                                        Model[expected[b]].data(), expected[b]);
      ASSERT_EQ(r, a < b ? -1 : (a > b ? 1 : 0));
      // Range counts: exact for the whole index when it fits one leaf.
      TVDBKeyPath from;
      TVDBKeyPath to;
      from.PositionType = kppBOF;
      to.PositionType = kppEOF;
      const int64_t approx = index.GetApproxRangeRecordCount(1, from, to, T->RecordCount());
      ASSERT_LE(approx, T->RecordCount());
      if (expected.size() < 100) {
        ASSERT_EQ(approx, static_cast<int64_t>(expected.size()));
      }
    }
    // Left in natural order for the steps that follow.
    C.CurrentIndexID = -1;
  }

  // Runs 50% inserts, 30% updates and 20% deletes. Counters are checked after every step, and all
  // orders every 300th step (steps 299, 599, ...). A failed ASSERT inside a helper only leaves
  // that helper, so HasFatalFailure is tested after each call to stop the run.
  void RandomSteps(int steps) {
    for (int step = 0; step < steps; ++step) {
      const unsigned op = Rng() % 10;
      if (op < 5)
        Insert();
      else if (op < 8)
        Update();
      else
        Delete();
      if (HasFatalFailure()) return;
      CheckCounters();
      if (HasFatalFailure()) return;
      if (step % 300 == 299) CheckOrders();
      if (HasFatalFailure()) return;
    }
  }

  // The seed is offset by the parameter, so each mix gets its own fixed, reproducible sequence.
  std::mt19937 Rng{12345u + static_cast<unsigned>(GetParam())};
  TVDBTableCursor C;
  TVDBDiskTableData* T = nullptr;
  TModel Model;
  // Expected TableState. A new table starts at 0 and each accepted change adds 1.
  int32_t State = 0;
};

// Builds the mix's table with three indexes (text, unique key, text plus key) and runs 1500 random
// steps. It then checks again after a rolled-back transaction and after a reopen, and finally
// checks the integrity of each index tree.
TEST_P(TableModel, RandomOperationsAgreeWithTheModel) {
  const TMix mix = Mixes()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(mix.Name);
  TVDBFieldDefs fields;
  for (const TVDBFieldDef& f : mix.Fields) fields.Add(f);
  TVDBIndexDefs indexes;
  indexes.Add(Index("ByS", "S", mix.TextIndexOptions));
  indexes.Add(Index("ByK", "K", ixUnique));
  indexes.Add(Index("BySK", "S;K", 0, "K"));
  TVDBTableCursor create = CursorOn("M");
  Data->CreateTable(create, fields, indexes);
  Open();
  RandomSteps(1500);
  ASSERT_FALSE(HasFatalFailure());
  // Enough records for several record pages and several leaves of the wider indexes.
  EXPECT_GT(Model.size(), 200u);
  CheckOrders();
  ASSERT_FALSE(HasFatalFailure());

  // Changes inside a rolled-back transaction leave no trace.
  const TModel kept = Model;
  const int32_t keptState = State;
  Data->StartTransaction(1);
  RandomSteps(60);
  ASSERT_FALSE(HasFatalFailure());
  Data->Rollback(1);
  // The 60 steps updated Model and State as if committed, so restoring the snapshot gives what the
  // rollback must produce.
  Model = kept;
  State = keptState;
  CheckCounters();
  CheckOrders();
  ASSERT_FALSE(HasFatalFailure());

  // The table is closed before Reopen, then Open rebinds C and T. The reopened table must still
  // agree with the model.
  Data->CloseTable(C);
  Reopen();
  Open();
  CheckCounters();
  CheckOrders();
  ASSERT_FALSE(HasFatalFailure());
  // Checks the tree-level integrity of every index after all the changes.
  for (int i = 0; i < T->Indexes().Count(); ++i) {
    std::string error;
    EXPECT_TRUE(T->Indexes().Index(i).Tree().CheckIntegrity(1, &error)) << error;
  }
}

// Parameters index Mixes(), so each new mix needs a value here as well.
INSTANTIATE_TEST_SUITE_P(Mixes, TableModel, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace vdb::test
