/*
 * Checks which command-line words are reported as misspelt options and how the report reads.
 * MisspeltOptions gets the arguments with the list's name in front, which it passes over even when
 * it starts with a dash. Its result goes to MisspeltOptionsNotice, which makes one line of each
 * entry and an empty string of none.
 */
#include "run/misspelt_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vukro {
namespace {

using Args = std::vector<std::string>;

// A lone -l is joined with the next word into one entry, unless that word is empty, starts with a
// dash or is not there. After a bare "-l:" the next word is named by itself, but after "-l:a.log"
// it is not. Entries keep the order and the case of the arguments.
TEST(MisspeltOptions, NamesWhatLooksLikeAnOptionButIsNone) {
  const struct {
    const char* name;
    Args arguments;  // the list's name first
    Args named;
  } cases[] = {
      {"the list alone", {"-ldupes.log"}, {}},
      {"the options, in any case",
       {"s1.na", "-l:dupes.log", "-L:D.LOG", "-chaos", "-CHAOS", "-Chaos", "-l:"},
       {}},
      {"-l without the colon", {"s1.na", "-ldupes.log"}, {"-ldupes.log"}},
      {"in any case", {"s1.na", "-LDUPES.LOG", "-Chaso"}, {"-LDUPES.LOG", "-Chaso"}},
      {"-l and the name apart", {"s1.na", "-l", "dupes.log"}, {"-l dupes.log"}},
      {"-L and the name apart", {"s1.na", "-L", "DUPES.LOG", "-chaos"}, {"-L DUPES.LOG"}},
      {"-l and then an option", {"s1.na", "-l", "-chaos"}, {"-l"}},
      {"-l and then a misspelt option", {"s1.na", "-l", "-chaso"}, {"-l", "-chaso"}},
      {"-l last", {"s1.na", "-chaos", "-l"}, {"-l"}},
      {"-l and an empty word", {"s1.na", "-l", ""}, {"-l"}},
      {"the name after -l: and a space", {"s1.na", "-l:", "dupes.log"}, {"dupes.log"}},
      {"a name after a complete log option", {"s1.na", "-l:a.log", "b.log"}, {}},
      {"near misses of -chaos",
       {"s1.na", "-chaos2", "-c", "-", "--chaos"},
       {"-chaos2", "-c", "-", "--chaos"}},
      {"a colon elsewhere",
       {"s1.na", "-l;dupes.log", "-:dupes.log"},
       {"-l;dupes.log", "-:dupes.log"}},
      {"quotes a split kept",
       {"s1.na", "\"-chaos\"", "\"-l:d.log\""},
       {"\"-chaos\"", "\"-l:d.log\""}},
      {"words without a dash stay unnamed", {"s1.na", "chaos", "l:dupes.log", "b.na", ""}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MisspeltOptions(c.arguments), c.named) << c.name;
  }
}

TEST(MisspeltOptions, TheNoticeNamesEachOnALineOfItsOwn) {
  EXPECT_EQ(MisspeltOptionsNotice(MisspeltOptions({"s1.na", "-chaos"})), "");
  // Three words after the list's name give two lines, because -l and x.log form one entry.
  EXPECT_EQ(MisspeltOptionsNotice(MisspeltOptions({"s1.na", "-ldupes.log", "-l", "x.log"})),
            "Unbekanntes Argument ignoriert: -ldupes.log\n"
            "Unbekanntes Argument ignoriert: -l x.log\n");
}

}  // namespace
}  // namespace vukro
