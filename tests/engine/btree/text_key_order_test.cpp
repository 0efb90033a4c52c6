// The text order of index keys: fixed by the engine (code points, simple case folding, 8-bit
// text read as Windows-1252), consistent between cut and whole keys, and verifiable over a
// whole tree. The same order under every locale: text_key_locale_test.cpp.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/btree/btree.h"
#include "engine/btree/index_order_check.h"
#include "engine/types/page_item_id.h"
#include "memory_index_store.h"
#include "test_records.h"

namespace vdb::test {
namespace {

constexpr int32_t kSession = 1;

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Compares two values of one text column through the record key, as the tree does.
int CompareText(TVDBBaseFieldType type, bool caseInsensitive, const std::u16string& a,
                const std::u16string& b) {
  TTestRecordLayout layout({{type, 30}});
  TVDBRecordKeyRef key({layout.Column(0, false, caseInsensitive, 200)});
  std::vector<uint8_t> ra = layout.NewRecord(), rb = layout.NewRecord();
  if (IsWideStringFieldType(type)) {
    layout.SetWide(ra, 0, a);
    layout.SetWide(rb, 0, b);
  } else {
    layout.SetAnsi(ra, 0, std::string(a.begin(), a.end()));
    layout.SetAnsi(rb, 0, std::string(b.begin(), b.end()));
  }
  std::vector<uint8_t> ka(static_cast<size_t>(key.ShortKeySize())), kb(ka.size());
  key.BuildShortKey(ra.data(), ka.data());
  key.BuildShortKey(rb.data(), kb.data());
  return Sign(key.CompareShortKeys(ka.data(), kb.data(), -1, nullptr));
}

struct TTextCase {
  const char* Name;
  TVDBBaseFieldType Type;
  bool CaseInsensitive;
  std::u16string A;
  std::u16string B;
  int Expected;
};

TEST(EngineTextKeyOrder, CodePointsAndSimpleCaseFolding) {
  const TTextCase cases[] = {
      // Case-sensitive columns order by code point, whatever a collation would say.
      {"UpperBeforeLower", bftWideVarchar, false, u"Zebra", u"apple", -1},
      {"AccentAfterAscii", bftWideVarchar, false, u"\u00E9t\u00E9", u"zoo", 1},
      {"CyrillicAfterLatin", bftWideVarchar, false, u"\u0430", u"z", 1},
      {"PrefixFirst", bftWideVarchar, false, u"abc", u"abcd", -1},
      // Beyond the BMP: code point order, not UTF-16 unit order.
      {"SupplementaryAboveBmp", bftWideVarchar, false, u"\U0001F600", u"\uFFFD", 1},
      {"SupplementaryAboveE000", bftWideVarchar, false, u"\U00010400", u"\uE000", 1},
      // Case-insensitive columns compare after simple case folding; case variants are equal.
      {"FoldedLatin", bftWideVarchar, true, u"apple", u"BANANA", -1},
      {"FoldedEqual", bftWideVarchar, true, u"MiXeD", u"mixed", 0},
      {"FoldedCyrillic", bftWideVarchar, true, u"\u0401\u0416\u0418\u041A",
       u"\u0451\u0436\u0438\u043A", 0},
      {"FoldedGreekFinalSigma", bftWideVarchar, true, u"\u03A3", u"\u03C2", 0},
      {"FoldedSharpS", bftWideVarchar, true, u"\u1E9E", u"\u00DF", 0},
      {"FoldedKelvin", bftWideVarchar, true, u"\u212A", u"k", 0},
      {"FoldedDeseret", bftWideVarchar, true, u"\U00010400", u"\U00010428", 0},
      // No Turkish rules: dotted capital I and dotless small i keep their own letters.
      {"TurkishDottedCapital", bftWideVarchar, true, u"\u0130", u"i", 1},
      {"TurkishDotlessSmall", bftWideVarchar, true, u"\u0131", u"i", 1},
      {"AsciiIFoldsToI", bftWideVarchar, true, u"I", u"i", 0},
      {"CaseSensitiveKeepsCase", bftWideVarchar, false, u"I", u"i", -1},
      // 8-bit text reads as Windows-1252: the euro sign (U+20AC) sorts above y-diaeresis
      // (U+00FF) though its byte 0x80 is lower.
      {"AnsiCodePoints", bftVarchar, false, u"\x80", u"\xFF", 1},
      {"AnsiFoldedAGrave", bftVarchar, true, u"\xC0", u"\xE0", 0},
      {"AnsiFoldedSCaron", bftVarchar, true, u"\x8A", u"\x9A", 0},
      {"AnsiFoldedYDiaeresis", bftChar, true, u"\x9F", u"\xFF", 0},
      {"AnsiSharpSHasNoCapital", bftVarchar, true, u"\xDF", u"\xFF", -1},
      {"AnsiCaseSensitive", bftVarchar, false, u"B", u"a", -1},
  };
  for (const TTextCase& c : cases) {
    EXPECT_EQ(CompareText(c.Type, c.CaseInsensitive, c.A, c.B), c.Expected) << c.Name;
    EXPECT_EQ(CompareText(c.Type, c.CaseInsensitive, c.B, c.A), -c.Expected) << c.Name;
  }
}

// A short key keeps MaxIndexedSize bytes of a string. Whatever the cut (odd byte counts split a
// UTF-16 unit, even ones may split a surrogate pair), the short keys never order two values
// against their full keys: they either agree or report a tie the full keys settle.
TEST(EngineTextKeyOrder, CutKeysNeverContradictFullKeys) {
  const std::u16string alphabet =
      u"aAbBzZ\u00DF\u1E9E\u0401\u0451\u03A3\u03C2\uE000\uFFFD\U00010400\U00010428\U0001F600";
  std::vector<std::u16string> units;  // whole characters, pairs kept together
  for (size_t i = 0; i < alphabet.size(); ++i) {
    const bool pair = alphabet[i] >= 0xD800 && alphabet[i] < 0xDC00;
    units.push_back(alphabet.substr(i, pair ? 2 : 1));
    if (pair) ++i;
  }
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, units.size() - 1);
  std::uniform_int_distribution<int> length(0, 9);
  auto randomText = [&] {
    std::u16string s;
    for (int n = length(rng); n > 0; --n) s += units[pick(rng)];
    return s;
  };
  int ties = 0;
  int decided = 0;
  for (const TVDBBaseFieldType type : {bftWideVarchar, bftVarchar}) {
    for (const bool caseInsensitive : {false, true}) {
      for (const int kept : {3, 4, 5, 6, 7, 8}) {
        TTestRecordLayout layout({{type, 20}});
        TVDBRecordKeyRef key({layout.Column(0, false, caseInsensitive, kept)});
        ASSERT_TRUE(key.Parts()[0].IsTruncated());
        std::vector<uint8_t> ra, rb;
        std::vector<uint8_t> sa(static_cast<size_t>(key.ShortKeySize())), sb(sa.size());
        std::vector<uint8_t> fa(static_cast<size_t>(key.FullKeySize())), fb(fa.size());
        for (int round = 0; round < 400; ++round) {
          std::u16string a = randomText(), b = randomText();
          // Long shared beginnings make the cut fall inside the interesting part.
          if (round % 2 == 0) b = a.substr(0, a.size() / 2) + b;
          ra = layout.NewRecord();
          rb = layout.NewRecord();
          if (type == bftWideVarchar) {
            layout.SetWide(ra, 0, a);
            layout.SetWide(rb, 0, b);
          } else {
            // 8-bit: the low byte of each unit stands for a byte of text.
            std::string x, y;
            for (char16_t c : a) x += static_cast<char>(c & 0xFF ? c & 0xFF : 'q');
            for (char16_t c : b) y += static_cast<char>(c & 0xFF ? c & 0xFF : 'q');
            layout.SetAnsi(ra, 0, x);
            layout.SetAnsi(rb, 0, y);
          }
          key.BuildShortKey(ra.data(), sa.data());
          key.BuildShortKey(rb.data(), sb.data());
          key.BuildFullKey(ra.data(), fa.data());
          key.BuildFullKey(rb.data(), fb.data());
          bool tie = false;
          const int cut = Sign(key.CompareShortKeys(sa.data(), sb.data(), -1, &tie));
          const int full = Sign(key.CompareFullKeys(fa.data(), fb.data()));
          if (tie) {
            ++ties;
            ASSERT_EQ(cut, 0);
            continue;
          }
          ++decided;
          ASSERT_EQ(cut, full) << "type " << static_cast<int>(type) << ", kept " << kept
                               << ", case-insensitive " << caseInsensitive << ", round " << round;
        }
      }
    }
  }
  // Both kinds of outcome were exercised.
  EXPECT_GT(ties, 100);
  EXPECT_GT(decided, 100);
}

// ---- Verifying a tree against the engine's order -----------------------------------------

// The order an engine that collated with a locale would have written: letters first by their
// lower case, then by code point ("apple" < "Banana" < "cherry").
class TCollatedKeyRef : public TVDBRecordKeyRef {
 public:
  using TVDBRecordKeyRef::TVDBRecordKeyRef;
  int CompareShortKeys(const uint8_t* a, const uint8_t* b, int, bool* tie) const override {
    if (tie) *tie = false;
    std::u16string x = Text(a), y = Text(b);
    std::u16string lx = Lower(x), ly = Lower(y);
    if (lx != ly) return lx < ly ? -1 : 1;
    return x == y ? 0 : (x < y ? -1 : 1);
  }

 private:
  static std::u16string Text(const uint8_t* key) {
    std::u16string s;
    for (int i = 1; key[i] != 0 || key[i + 1] != 0; i += 2)
      s.push_back(static_cast<char16_t>(key[i] | key[i + 1] << 8));
    return s;
  }
  static std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    return s;
  }
};

struct TTreeFixture {
  explicit TTreeFixture(const TVDBRecordKeyRef& writer) : Store(128), Tree(Store, writer) {
    Root = Tree.CreateTree(kSession);
  }
  void Insert(const TTestRecordLayout& layout, const TVDBRecordKeyRef& key,
              const std::vector<std::u16string>& words) {
    uint16_t item = 0;
    for (const std::u16string& word : words) {
      std::vector<uint8_t> record = layout.NewRecord();
      layout.SetWide(record, 0, word);
      std::vector<uint8_t> shortKey(static_cast<size_t>(key.ShortKeySize()));
      key.BuildShortKey(record.data(), shortKey.data());
      uint8_t reference[6];
      TVDBPageItemID{1, item++}.Write(reference);
      Tree.InsertLeafEntry(kSession, shortKey.data(), nullptr, reference);
    }
  }
  TMemoryIndexPageStore Store;
  TVDBBTree Tree;
  int32_t Root = -1;
};

TEST(EngineTextKeyOrder, CheckFindsATreeWrittenInAnotherOrder) {
  TTestRecordLayout layout({{bftWideVarchar, 12}});
  const TVDBRecordKeyRef engine({layout.Column(0)});
  const TCollatedKeyRef collated({layout.Column(0)});
  std::vector<std::u16string> words;
  for (const char16_t* w : {u"cherry", u"Banana", u"apple", u"Date", u"elder", u"Fig"})
    for (char16_t c = u'a'; c <= u'z'; ++c) words.push_back(std::u16string(w) + c);

  // Written in the engine's order: in order, every entry walked.
  TTreeFixture good(engine);
  good.Insert(layout, engine, words);
  const TVDBIndexOrderReport ok = CheckIndexOrder(good.Tree, kSession);
  EXPECT_TRUE(ok.HasTextKeys);
  EXPECT_TRUE(ok.InOrder()) << ok.Fault;
  EXPECT_EQ(ok.EntryCount, static_cast<int64_t>(words.size()));

  // Written in a collation's order, then opened by the engine: the fault is named.
  TTreeFixture stale(collated);
  stale.Insert(layout, collated, words);
  TVDBBTree reopened(stale.Store, engine);
  reopened.OpenTree(stale.Root);
  const TVDBIndexOrderReport bad = CheckIndexOrder(reopened, kSession);
  EXPECT_TRUE(bad.HasTextKeys);
  EXPECT_FALSE(bad.InOrder());
  EXPECT_NE(bad.Fault.find("Index page"), std::string::npos) << bad.Fault;
  // The same pages are in order for the order they were written in.
  EXPECT_TRUE(CheckIndexOrder(stale.Tree, kSession).InOrder());
}

TEST(EngineTextKeyOrder, NumberIndexesHaveNoTextKeys) {
  TTestRecordLayout layout({{bftSignedInt32}, {bftWideChar, 4}});
  EXPECT_FALSE(KeyHasTextParts(TVDBRecordKeyRef({layout.Column(0)})));
  EXPECT_TRUE(KeyHasTextParts(TVDBRecordKeyRef({layout.Column(0), layout.Column(1)})));
  EXPECT_FALSE(KeyHasTextParts(TVDBPageKeyRef()));
}

}  // namespace
}  // namespace vdb::test
