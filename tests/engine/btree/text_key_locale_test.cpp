// The same text indexes built under C.UTF-8, ru_RU.UTF-8 and tr_TR.UTF-8: the test binary runs
// itself once per locale (a disabled helper test does the building) and the page bytes and
// leaf orders of every run must be identical. The locales come from scripts/setup.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <clocale>
#include <fstream>
#include <string>
#include <vector>

#include "engine/btree/btree.h"
#include "engine/types/page_item_id.h"
#include "memory_index_store.h"
#include "support/temp_dir.h"
#include "test_records.h"

extern char** environ;

namespace vdb::test {
namespace {

constexpr int32_t kSession = 1;

// Words whose order a locale's collation or case rules would change.
const std::u16string kWords[] = {
    u"apple",
    u"Apple",
    u"APPLE",
    u"banana",
    u"Zebra",
    u"zebra",
    u"\u00E9t\u00E9",
    u"ete",
    u"Stra\u00DFe",
    u"STRASSE",
    u"strasse",
    u"I",
    u"i",
    u"\u0130",
    u"\u0131",
    u"\u0130stanbul",
    u"istanbul",
    u"ISTANBUL",
    u"\u0401\u043B\u043A\u0430",
    u"\u0435\u043B\u043A\u0430",
    u"\u042F\u0431\u043B\u043E\u043A\u043E",
    u"\u044F\u0431\u043B\u043E\u043A\u043E",
    u"\u03A3\u03BF\u03C6\u03AF\u03B1",
    u"\u03C3\u03BF\u03C6\u03AF\u03B1",
    u"\U00010400",
    u"\U00010428",
    u"\U0001F600",
    u"\uFFFD",
    u"co-op",
    u"coop",
    u"co op",
    u"10",
    u"9",
    u"_x",
    u"-x",
    u"a b",
    u"ab",
    u"\u00A8x",
    u"\u00B8x",
    u"\u00DFx",
    u"\u00FFx",
    u"\u00D7",
    u"\u00F7",
    u"\u00C0",
    u"\u00E0",
};

// Builds three indexes (wide case-insensitive with cut keys, wide case-sensitive, 8-bit
// case-insensitive) over the words and writes every page's bytes and the leaf order of each.
std::vector<uint8_t> BuildIndexesDump() {
  std::vector<uint8_t> dump;
  struct TIndexCase {
    TVDBBaseFieldType Type;
    bool CaseInsensitive;
    int MaxIndexedSize;
  };
  const TIndexCase indexes[] = {
      {bftWideVarchar, true, 9}, {bftWideVarchar, false, 40}, {bftVarchar, true, 40}};
  for (const TIndexCase& index : indexes) {
    TTestRecordLayout layout({{index.Type, 20}});
    TVDBRecordKeyRef key({layout.Column(0, false, index.CaseInsensitive, index.MaxIndexedSize)});
    TMemoryIndexPageStore store(256);
    TVDBBTree tree(store, key);
    std::vector<std::vector<uint8_t>> records;
    struct TReader : TVDBFullKeyReader {
      const TVDBRecordKeyRef* Key;
      const std::vector<std::vector<uint8_t>>* Records;
      void ReadFullKey(int32_t, const uint8_t* reference, uint8_t* fullKey) override {
        Key->BuildFullKey((*Records)[TVDBPageItemID::Read(reference).PageItemNo].data(), fullKey);
      }
    } reader;
    reader.Key = &key;
    reader.Records = &records;
    tree.SetFullKeyReader(&reader);
    const int32_t root = tree.CreateTree(kSession);
    for (int copy = 0; copy < 3; ++copy) {
      for (const std::u16string& word : kWords) {
        std::vector<uint8_t> record = layout.NewRecord();
        if (index.Type == bftWideVarchar) {
          layout.SetWide(record, 0, word);
        } else {
          std::string bytes;
          // Letters beyond ASCII become high bytes, which Windows-1251 and -1252 read as
          // different letters with different case pairs (0xA8/0xB8, 0xDF/0xFF, 0xD7/0xF7).
          for (char16_t c : word) bytes += static_cast<char>(c < 0x80 ? c : 0x80 | (c & 0x7F));
          layout.SetAnsi(record, 0, bytes);
        }
        records.push_back(record);
        std::vector<uint8_t> shortKey(static_cast<size_t>(key.ShortKeySize()));
        std::vector<uint8_t> fullKey(static_cast<size_t>(key.FullKeySize()));
        key.BuildShortKey(record.data(), shortKey.data());
        key.BuildFullKey(record.data(), fullKey.data());
        uint8_t reference[6];
        TVDBPageItemID{7, static_cast<uint16_t>(records.size() - 1)}.Write(reference);
        tree.InsertLeafEntry(kSession, shortKey.data(), fullKey.data(), reference);
      }
    }
    std::string fault;
    if (!tree.CheckIntegrity(kSession, &fault)) {
      ADD_FAILURE() << fault;
      return {};
    }
    TVDBKeyPath position;
    for (bool more = tree.GetFirstPosition(kSession, position); more;
         more = tree.GetNextPosition(kSession, position)) {
      uint8_t reference[6];
      tree.ReadEntry(kSession, position, nullptr, reference);
      dump.insert(dump.end(), reference, reference + 6);
    }
    for (int32_t pageNo = root; pageNo < root + static_cast<int32_t>(store.AddedCount());
         ++pageNo) {
      const uint8_t* data = store.RawData(pageNo);
      dump.insert(dump.end(), data, data + store.PageDataSize());
    }
  }
  return dump;
}

// Run only as a child of LocalesDoNotChangeTheIndex, under the locale it was given.
TEST(EngineTextKeyOrder, DISABLED_DumpIndexesUnderTheLocale) {
  const char* target = std::getenv("QP_KEY_ORDER_DUMP");
  ASSERT_NE(target, nullptr);
  // The C library follows the environment too, as a program that calls setlocale does.
  ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr)
      << "locale " << std::getenv("LC_ALL") << " is not installed; run scripts/setup";
  const std::vector<uint8_t> dump = BuildIndexesDump();
  ASSERT_FALSE(dump.empty());
  std::ofstream out(target, std::ios::binary);
  out.write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
  ASSERT_TRUE(out.good());
}

class EngineTextKeyOrderLocales : public TempDirTest {};

TEST_F(EngineTextKeyOrderLocales, LocalesDoNotChangeTheIndex) {
  std::vector<std::vector<uint8_t>> dumps;
  for (const char* locale : {"C.UTF-8", "ru_RU.UTF-8", "tr_TR.UTF-8"}) {
    SCOPED_TRACE(locale);
    const std::string target = File(std::string(locale) + ".dump");
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0 ||
          entry.rfind("GTEST_", 0) == 0)
        continue;
      env.push_back(entry);
    }
    env.push_back(std::string("LC_ALL=") + locale);
    env.push_back(std::string("LANG=") + locale);
    env.push_back("QP_KEY_ORDER_DUMP=" + target);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=EngineTextKeyOrder.DISABLED_DumpIndexesUnderTheLocale";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string quiet = "--gtest_brief=1";
    char* argv[] = {exe.data(), filter.data(), disabled.data(), quiet.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child under " << locale << " failed (is the locale installed?)";
    dumps.push_back(ReadWholeFile(target));
    ASSERT_FALSE(dumps.back().empty());
  }
  EXPECT_TRUE(dumps[0] == dumps[1]) << "ru_RU.UTF-8 built other bytes than C.UTF-8";
  EXPECT_TRUE(dumps[0] == dumps[2]) << "tr_TR.UTF-8 built other bytes than C.UTF-8";
  // And the same bytes as this process builds under its own environment.
  EXPECT_TRUE(dumps[0] == BuildIndexesDump());
}

}  // namespace
}  // namespace vdb::test
