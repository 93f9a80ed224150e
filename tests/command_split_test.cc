/*
 * Pins down how a command tail is cut into arguments under two rules, and how the program name is
 * first taken off a full command line. The DOS rule cuts at blanks and control bytes such as NUL
 * and keeps quotes and commas as plain characters. The OS/2 rule cuts at blanks, tabs and commas,
 * and drops quotes while letting them hold a stretch together. Each row feeds one tail to both
 * rules, so a change that leaks from one into the other shows.
 */
#include "run/command_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vukro {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  const char* name;
  // A std::string, since one row carries a NUL byte that would end a C string.
  std::string tail;
  Args dos;
  Args os2;
};

TEST(CommandSplitTest, BothRulesOnTheSameTails) {
  // 45 characters over the limit of 255; they must vanish and not turn up as a further argument,
  // so the next one is y.
  const std::string longName(300, 'x');
  const std::string cut(255, 'x');
  // Built by appending: GCC 12 warns falsely about a literal plus a temporary.
  const std::string quotedLongName = std::string("\"").append(longName).append("\"");
  // Under DOS the quote counts towards the 255, so the cut leaves the quote and 254 x's:
  // append(cut, 1) copies from index 1 on. Under OS/2 the dropped quote costs nothing and 255 x's
  // remain.
  const std::string quotedCut = std::string("\"").append(cut, 1);
  const SplitCase cases[] = {
      {"empty", "", {}, {}},
      {"blanks only", " \t  ", {}, {}},
      {"plain words",
       " list.txt -l:dupes.log  -chaos",
       {"list.txt", "-l:dupes.log", "-chaos"},
       {"list.txt", "-l:dupes.log", "-chaos"}},
      {"tab separates", "a\tb", {"a", "b"}, {"a", "b"}},
      {"quotes kept by DOS, dropped by OS/2",
       " list.txt \"-chaos\"",
       {"list.txt", "\"-chaos\""},
       {"list.txt", "-chaos"}},
      {"quoted name with a space",
       "\"my list.txt\" -chaos",
       {"\"my", "list.txt\"", "-chaos"},
       {"my list.txt", "-chaos"}},
      {"comma ends an argument", "list.txt,-chaos", {"list.txt,-chaos"}, {"list.txt", "-chaos"}},
      {"two commas give an empty argument",
       "list.txt,,-chaos",
       {"list.txt,,-chaos"},
       {"list.txt", "", "-chaos"}},
      {"leading comma", ",a", {",a"}, {"", "a"}},
      {"comma after a space", "a ,b", {"a", ",b"}, {"a", "", "b"}},
      {"trailing comma", "a,", {"a,"}, {"a"}},
      {"quote inside an argument", "ab\"c d\"e", {"ab\"c", "d\"e"}, {"abc de"}},
      {"doubled quotes inside a stretch",
       "\"say \"\"hi\"\"\"",
       {"\"say", "\"\"hi\"\"\""},
       {"say \"hi\""}},
      {"unclosed quote runs to the end", "\"a b, c", {"\"a", "b,", "c"}, {"a b, c"}},
      {"empty stretch yields nothing", "\"\" x \"\"", {"\"\"", "x", "\"\""}, {"x"}},
      {"empty stretch then comma", "\"\",x", {"\"\",x"}, {"", "x"}},
      {"comma and space inside quotes", "\"a,b c\"", {"\"a,b", "c\""}, {"a,b c"}},
      {"control characters separate in DOS",
       std::string("a\x01"
                   "b\rc\n d\x7f"),
       {"a", "b", "c", "d\x7f"},
       {std::string("a\x01"
                    "b\rc\n"),
        "d\x7f"}},
      {"NUL separates in DOS", std::string("a\0b", 3), {"a", "b"}, {std::string("a\0b", 3)}},
      {"bytes above 127 are characters",
       "caf\xc3\xa9 x",
       {"caf\xc3\xa9", "x"},
       {"caf\xc3\xa9", "x"}},
      {"cut at 255 characters", longName + " y", {cut, "y"}, {cut, "y"}},
      {"cut inside quotes", quotedLongName + ",y", {quotedCut}, {cut, "y"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitCommandTail(SplitRule::kDos, c.tail), c.dos) << c.name;
    EXPECT_EQ(SplitCommandTail(SplitRule::kOs2, c.tail), c.os2) << c.name;
  }
}

// The blank or tab after the name stays in the tail. A quoted name ends at its closing quote even
// when no blank follows, and an unclosed one takes the whole line.
TEST(CommandSplitTest, ProgramNameIsSkipped) {
  struct Case {
    std::string_view line;
    std::string_view tail;
  };
  const Case cases[] = {
      {"vukro.exe list.txt -chaos", " list.txt -chaos"},
      {"vukro.exe", ""},
      {"vukro.exe\tlist.txt", "\tlist.txt"},
      {"\"C:\\Program Files\\vukro2.exe\" a.lst,-chaos", " a.lst,-chaos"},
      {"\"C:\\Program Files\\vukro2.exe\"a.lst", "a.lst"},
      {"\"unclosed name", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SkipProgramName(c.line), c.tail) << c.line;
}

}  // namespace
}  // namespace vukro
