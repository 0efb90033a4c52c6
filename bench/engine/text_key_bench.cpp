// Text key comparison: the engine's fixed order (code points, simple case folding) against the
// locale collation text keys used before (decode to wchar_t, towlower_l when case-insensitive,
// wcscoll_l) under ru_RU.UTF-8, a locale with real collation tables, and C.UTF-8. Both compare
// the same 10,000 pairs of wide string keys of 8 to 20 mixed-case Latin and Cyrillic letters.
#include <benchmark/benchmark.h>
#include <locale.h>

#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <random>
#include <string>
#include <vector>

#include "engine/base/byte_order.h"
#include "engine/btree/key_ref.h"

namespace {

constexpr int kPairs = 10000;
constexpr int kChars = 40;

struct TKeys {
  std::vector<std::vector<uint8_t>> Short;  // marker byte + UTF-16 value
  std::vector<std::wstring> Wide;
};

const TKeys& Keys() {
  static const TKeys keys = [] {
    const std::u16string alphabet =
        u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\u0430\u0431\u0432\u0433\u0434"
        u"\u0435\u0436\u0437\u0438\u0439\u043A\u043B\u043C\u0410\u0411\u0412\u0413\u0414\u0415"
        u"\u0416\u0417\u0418\u0419\u041A\u041B\u041C ";
    std::mt19937 rng(11);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(8, 20);
    TKeys k;
    for (int i = 0; i <= kPairs; ++i) {
      std::u16string s;
      for (int n = length(rng); n > 0; --n) s.push_back(alphabet[pick(rng)]);
      std::vector<uint8_t> key(1 + 2 * (kChars + 1), 0);
      for (size_t c = 0; c < s.size(); ++c) vdb::PutU16(key.data() + 1 + 2 * c, s[c]);
      k.Short.push_back(key);
      k.Wide.emplace_back(s.begin(), s.end());
    }
    return k;
  }();
  return keys;
}

vdb::TVDBRecordKeyRef KeyRef(bool caseInsensitive) {
  vdb::TVDBIndexColumnInfo column;
  column.FieldName = "Name";
  column.OffsetInRecordBuffer = 1;
  column.DataType = vdb::bftWideVarchar;
  column.FieldSize = kChars;
  column.CaseInsensitive = caseInsensitive;
  column.MaxIndexedSize = 2 * (kChars + 1);
  return vdb::TVDBRecordKeyRef({column});
}

void BM_EngineTextOrder(benchmark::State& state) {
  const TKeys& keys = Keys();
  const vdb::TVDBRecordKeyRef key = KeyRef(state.range(0) != 0);
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i)
      sum += key.CompareShortKeys(keys.Short[i].data(), keys.Short[i + 1].data(), -1, nullptr);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kPairs);
}

// The comparison text keys had before, with the decoding it needed.
void LocaleCollation(benchmark::State& state, const char* name) {
  const locale_t locale = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, name, locale_t(0));
  if (locale == locale_t(0)) {
    state.SkipWithError("locale not installed");
    return;
  }
  const TKeys& keys = Keys();
  const bool caseInsensitive = state.range(0) != 0;
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      std::wstring a = keys.Wide[i], b = keys.Wide[i + 1];
      if (caseInsensitive) {
        for (auto& c : a) c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale));
        for (auto& c : b) c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), locale));
      }
      int r = wcscoll_l(a.c_str(), b.c_str(), locale);
      if (r == 0) r = a.compare(b);
      sum += r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kPairs);
  freelocale(locale);
}

void BM_LocaleCollationRu(benchmark::State& state) { LocaleCollation(state, "ru_RU.UTF-8"); }
void BM_LocaleCollationC(benchmark::State& state) { LocaleCollation(state, "C.UTF-8"); }

}  // namespace

// Argument: 0 case-sensitive, 1 case-insensitive.
BENCHMARK(BM_EngineTextOrder)->Arg(0)->Arg(1);
BENCHMARK(BM_LocaleCollationRu)->Arg(0)->Arg(1);
BENCHMARK(BM_LocaleCollationC)->Arg(0)->Arg(1);
