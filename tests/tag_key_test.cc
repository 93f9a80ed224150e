/*
 * Checks how a line becomes an upper-cased tag key, how two keys compare, and how a line is stored
 * in a fixed-size slot. The table of lines runs the program's key functions and the tests' own
 * helpers against the same expected keys, so neither can drift from the other unnoticed. Each test
 * builds its own data and depends on no order of runs.
 */
#include "list/tag_key.h"

#include <gtest/gtest.h>

#include <string>

#include "list/line_slot.h"
#include "support/tag_keys.h"

namespace vukro {
namespace {

using testing::CompareTagKeys;
using testing::TagKeyOf;
using testing::TagOf;

TEST(UpperCasedTest, RaisesOnlyTheLettersAToZ) {
  std::string all;
  for (int code = 0; code < 256; ++code) all.push_back(static_cast<char>(code));
  const ShortString upper = UpperCased(all);
  ASSERT_EQ(upper.size(), 255u);  // cut to 255 characters, never longer
  // The input holds 256 characters, so code 255 is the one cut off and the loop stops at 254.
  for (int code = 0; code < 255; ++code) {
    const int expected = (code >= 'a' && code <= 'z') ? code - 32 : code;
    EXPECT_EQ(upper[code], expected) << "code " << code;
  }
}

TEST(UpperCasedTest, KeepsAccentedLettersAndTheLength) {
  // Bytes above 127 pass through even where a capital exists: 0x84 is not raised to 0x8E.
  EXPECT_EQ(UpperCased("\x84\x94\x81\xE1").view(), "\x84\x94\x81\xE1");
  EXPECT_EQ(UpperCased("az09_{").view(), "AZ09_{");
  EXPECT_TRUE(UpperCased("").empty());
}

TEST(TagOfTest, Table) {
  struct Case {
    std::string line;
    std::string key;
  };
  // The key ends before the first space, so a leading space gives an empty key and a line without
  // one is all key. A tab does not end it.
  const Case cases[] = {
      {"fido.net Beschreibung", "FIDO.NET"},
      {" lead", ""},
      {"noSpaceAtAll", "NOSPACEATALL"},
      {"tag\tdescription", "TAG\tDESCRIPTION"},
      {"tag\tdesc more", "TAG\tDESC"},
      {"AbC  two spaces", "ABC"},
      {"\x84rger x", "\x84RGER"},
      {"", ""},
      {std::string(255, 'q'), std::string(255, 'Q')},
  };
  for (const Case& c : cases) {
    // The program's rule, and the tests' own statement of it.
    char key[ShortString::kCapacity];
    // The returned length bounds the view; the buffer starts uninitialised and must not be read
    // beyond it.
    EXPECT_EQ(std::string_view(key, TagKeyInto(c.line, key)), c.key) << "line '" << c.line << "'";
    EXPECT_EQ(TagKeyLength(c.line), c.key.size()) << "line '" << c.line << "'";
    EXPECT_EQ(TagKeyOf(c.line), c.key) << "line '" << c.line << "'";
    EXPECT_EQ(TagOf(c.line, ' '), c.key) << "line '" << c.line << "'";
  }
}

TEST(TagOfTest, HonoursOtherSeparators) {
  EXPECT_EQ(TagOf("ab:cd ef", ':'), "AB");
  EXPECT_EQ(TagOf("ab cd", ':'), "AB CD");
}

TEST(TagKeyOrderTest, Table) {
  const std::string block("\xDB");
  struct Case {
    std::string a;
    std::string b;
    std::strong_ordering expected;
  };
  // Bytes compare as unsigned values: with signed characters 0xDB would sort before '~'. A key
  // that is a prefix of another comes first. The literal "\xDB" "A" is split because the escape
  // would otherwise take the A as a hex digit.
  const Case cases[] = {
      {"", "A", std::strong_ordering::less},
      {"", "\x01", std::strong_ordering::less},
      {std::string(1, '\0'), "\x01", std::strong_ordering::less},
      {"ABC", "ABCD", std::strong_ordering::less},
      {"ABCD", "ABD", std::strong_ordering::less},
      {"Z", "_", std::strong_ordering::less},
      {"\t", "!", std::strong_ordering::less},
      {"9", "A", std::strong_ordering::less},
      {"~", block, std::strong_ordering::less},
      {"\x7F", block, std::strong_ordering::less},
      {"\xDA\xFF", block, std::strong_ordering::less},
      {block, std::string("\xDB\x00", 2), std::strong_ordering::less},
      {block,
       "\xDB"
       "A",
       std::strong_ordering::less},
      {block, "\xDC", std::strong_ordering::less},
      {"\xDB\xFF", "\xDC", std::strong_ordering::less},
      {"\xFE", "\xFF", std::strong_ordering::less},
      {"\x84", "\x8E", std::strong_ordering::less},
      {"SAME", "SAME", std::strong_ordering::equal},
      {block, block, std::strong_ordering::equal},
      {"", "", std::strong_ordering::equal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareTagKeys(c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
    // The order is antisymmetric.
    const std::strong_ordering reverse =
        c.expected == std::strong_ordering::less ? std::strong_ordering::greater : c.expected;
    EXPECT_EQ(CompareTagKeys(c.b, c.a), reverse) << "'" << c.b << "' vs '" << c.a << "'";
  }
}

TEST(LineSlotTest, HoldsTheLineWithZeroFiller) {
  struct Case {
    std::string line;
    std::string held;
  };
  const Case cases[] = {
      {"", ""},
      {"\xDB", "\xDB"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {std::string(300, 'x'), std::string(255, 'x')},
  };
  for (const Case& c : cases) {
    const LineSlot slot = LineSlot::FromLine(c.line);
    EXPECT_EQ(slot.bytes[0], c.held.size());
    EXPECT_EQ(slot.line(), c.held);
    // Byte 0 holds the length and the text starts at byte 1. For "\xDB" the length is 1, so the
    // filler starts at byte 2.
    for (std::size_t i = 1 + c.held.size(); i < LineSlot::kSize; ++i) {
      ASSERT_EQ(slot.bytes[i], 0) << "filler byte " << i;
    }
  }
  // An empty view may have no data at all.
  EXPECT_EQ(LineSlot::FromLine(std::string_view()).bytes, LineSlot{}.bytes);
}

}  // namespace
}  // namespace vukro
