/*
 * Checks how the system code page is picked from the locale variables, and conversions between
 * UTF-8 and the 1251 and 1252 code pages. TLocaleEnv sets LC_ALL, LC_CTYPE and LANG for one scope
 * and puts back their earlier values when it goes out of scope.
 */
#include "engine/base/code_page.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace vdb {
namespace {

// Sets the locale variables for one test and restores them afterwards.
class TLocaleEnv {
 public:
  TLocaleEnv(const char* lcAll, const char* lcCtype, const char* lang) {
    Set("LC_ALL", lcAll);
    Set("LC_CTYPE", lcCtype);
    Set("LANG", lang);
  }
  TLocaleEnv(const TLocaleEnv&) = delete;
  TLocaleEnv& operator=(const TLocaleEnv&) = delete;
  // Each variable is restored to its saved value, or unset again when it was absent before.
  ~TLocaleEnv() {
    for (const auto& [name, value] : FSaved) {
      if (value) {
        setenv(name, value->c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  }

 private:
  void Set(const char* name, const char* value) {
    const char* old = getenv(name);
    // The old value is saved before it is overwritten. nullopt marks a variable that was not set,
    // so the destructor removes it rather than setting it to an empty string.
    FSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> FSaved;
};

TEST(EngineCodePage, RussianLocaleChoosesWindows1251) {
  // The cases expect LC_ALL to win over LC_CTYPE, and LC_CTYPE over LANG. Only the language "ru"
  // selects 1251: "ru" does, "run_BI" does not, and "C" falls back to 1252.
  const struct {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    int expected;
  } cases[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", 1251},
      {nullptr, "ru_UA.UTF-8", "en_US.UTF-8", 1251},
      {"en_GB.UTF-8", "ru_RU.UTF-8", nullptr, 1252},
      {nullptr, nullptr, "de_DE.UTF-8", 1252},
      {nullptr, nullptr, nullptr, 1252},
      {"C", nullptr, "ru_RU", 1252},
      {nullptr, nullptr, "ru", 1251},
      {nullptr, nullptr, "run_BI", 1252},
  };
  for (const auto& c : cases) {
    // Each case's env is destroyed at the end of its iteration, so every case starts from the
    // original variables.
    TLocaleEnv env(c.lcAll, c.lcCtype, c.lang);
    EXPECT_EQ(SystemCodePage(), c.expected) << (c.lang ? c.lang : "-");
  }
}

TEST(EngineCodePage, ConvertsBothWays) {
  // "Пароль" in Windows-1251, "Café €" in Windows-1252.
  EXPECT_EQ(ToCodePage("Пароль", 1251), "\xCF\xE0\xF0\xEE\xEB\xFC");
  EXPECT_EQ(ToCodePage("Café €", 1252), "Caf\xE9 \x80");
  EXPECT_EQ(FromCodePage("\xCF\xE0\xF0\xEE\xEB\xFC", 1251), "Пароль");
  EXPECT_EQ(FromCodePage("Caf\xE9 \x80", 1252), "Café €");
  // Characters the code page lacks become '?'.
  EXPECT_EQ(ToCodePage("Пароль", 1252), "??????");
  EXPECT_EQ(ToCodePage("日本", 1251), "??");
}

// The two blocks expect different results in one process, so the conversion must follow the
// variables as they are when it is called.
TEST(EngineCodePage, SystemConversionFollowsTheLocale) {
  {
    TLocaleEnv env(nullptr, nullptr, "ru_RU.UTF-8");
    EXPECT_EQ(ToSystemCodePage("ёж"), "\xB8\xE6");
  }
  {
    TLocaleEnv env(nullptr, nullptr, "en_US.UTF-8");
    EXPECT_EQ(ToSystemCodePage("ёж"), "??");
  }
}

}  // namespace
}  // namespace vdb
