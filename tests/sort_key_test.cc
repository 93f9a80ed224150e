#include "list/sort_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tag_keys.h"

namespace vukro {
namespace {

using testing::CompareTagKeys;
using testing::TagKeyOf;

// The sort's fast comparison must order lines exactly as their TagKeys do,
// whatever bytes stand in the prefix, behind it, or across a word of eight.
TEST(SortKeyTest, OrdersLinesAsTheirTagKeys) {
  std::vector<std::string> lines = {"",
                                    " lead",
                                    "a",
                                    "A b",
                                    "abcdefg",
                                    "ABCDEFGH",
                                    "abcdefgh x",
                                    "abcdefghi",
                                    "ABCDEFGHIJKLMNOP",
                                    "abcdefghijklmnopq r",
                                    "abcdefghijklmnoP",
                                    "net.topic.a",
                                    "NET.TOPIC.B y",
                                    std::string("ab\0", 3),
                                    std::string(255, 'z'),
                                    std::string(254, 'Z') + " ",
                                    "tab\there x"};
  // Every byte value at the ends of the prefix and of the next word, in
  // a key that goes on behind it.
  for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{15}}) {
    for (int code = 0; code < 256; code += 1) {
      if (code == ' ') continue;
      std::string line = "abcdefghijklmnopqrs";
      line[at] = static_cast<char>(code);
      lines.push_back(line);
    }
  }
  for (const std::string& a : lines) {
    for (const std::string& b : lines) {
      const auto expected = CompareTagKeys(TagKeyOf(a), TagKeyOf(b));
      ASSERT_EQ(CompareKeys(SortKeyOf(a), a, SortKeyOf(b), b), expected)
          << "'" << a << "' vs '" << b << "'";
    }
  }
}

TEST(SortKeyTest, HoldsTheKeysLength) {
  EXPECT_EQ(SortKeyOf("").length, 0);
  EXPECT_EQ(SortKeyOf(" x").length, 0);
  EXPECT_EQ(SortKeyOf("abc def").length, 3);
  EXPECT_EQ(SortKeyOf(std::string(255, 'k')).length, 255);
}

}  // namespace
}  // namespace vukro
