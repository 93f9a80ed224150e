/*
 * Checks, from one table, whether the values of LC_ALL, LC_CTYPE and LANG together select a UTF-8
 * locale. A null pointer stands for a variable that is not set, and the row's name is printed when
 * its answer is wrong.
 */
#include "platform/linux/text_locale.h"

#include <gtest/gtest.h>

namespace vukro {
namespace {

TEST(LocaleNamesUtf8, TheFirstVariableSetDecidesAsTerminalsJudgeIt) {
  struct Case {
    const char* name;
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  };
  // The first variable with a non-empty value settles the answer, even when it says no: "C" in
  // LC_ALL gives false although both others name UTF-8.
  const Case cases[] = {
      {"LANG alone", nullptr, nullptr, "en_US.UTF-8", true},
      {"the short form", nullptr, nullptr, "de_DE.utf8", true},
      {"letter case does not count", nullptr, nullptr, "de_DE.Utf-8", true},
      {"with a modifier", nullptr, nullptr, "de_DE.UTF-8@euro", true},
      {"a Latin-1 locale", nullptr, nullptr, "de_DE.ISO-8859-1", false},
      {"C", nullptr, nullptr, "C", false},
      {"nothing set", nullptr, nullptr, nullptr, false},
      {"LC_CTYPE before LANG", nullptr, "en_US.UTF-8", "C", true},
      {"LC_CTYPE says no", nullptr, "POSIX", "en_US.UTF-8", false},
      {"LC_ALL before both", "C", "en_US.UTF-8", "en_US.UTF-8", false},
      {"LC_ALL says yes", "C.UTF-8", "POSIX", "C", true},
      {"an empty variable counts as unset", "", "", "fr_FR.UTF-8", true},
      {"UTF-16 is not UTF-8", nullptr, nullptr, "xx.UTF-16", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocaleNamesUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8) << c.name;
  }
}

}  // namespace
}  // namespace vukro
