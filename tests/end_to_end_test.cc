// The two built programs, run headless as cron would run them: exit codes,
// standard output and error, and the files each kind of run leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/scratch_dir.h"

namespace vukro {
namespace {

using testing::ProgramResult;
using testing::RunProgram;
using testing::ScratchDir;

// One program under test. The field dos picks which form of failure report
// AFailedWriteEndsWithTheBuildsReport expects; the other tests ask the same of both programs.
struct Program {
  std::string path;
  std::string name;  // as the syntax line names it
  bool dos;
};

std::vector<Program> Programs() {
  return {{testing::VukroPath(), "Vukro", true}, {testing::Vukro2Path(), "Vukro2", false}};
}

// Ends each line with CR LF, the last one too, so it can stand for a whole file. No lines give an
// empty string, which the run with count 0 relies on.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Three padded digits make the order of the text the order of the numbers: AREA002 sorts before
// AREA010. Up to 999 each tag is also seven characters long, so aligned descriptions start after a
// single space.
std::string Tag(int i) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "AREA%03d", i);
  return tag;
}

TEST(EndToEnd, WithoutArgumentsPrintsTheUsageAndCreatesNothing) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    ScratchDir dir;
    const ProgramResult result = RunProgram(program.path, {}, dir.path());
    EXPECT_EQ(result.exitCode, 255);
    // Only the first line is pinned whole, since it carries the program's own name; the check
    // below picks one line out of the rest.
    EXPECT_TRUE(
        result.err.starts_with("Syntax: " + program.name + ".exe <Datei> [-l<dupelog>] [-chaos]\n"))
        << result.err;
    EXPECT_NE(result.err.find("-chaos: schreibt die Beschreibungen nicht linksbuendig,"),
              std::string::npos);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(dir.Names().empty());
  }
}

TEST(EndToEnd, CleansTheSampleList) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    ScratchDir dir;
    // The sample is copied into the scratch directory because the run rewrites its list. Binary
    // mode keeps the line ends as they are on disk.
    dir.Write("sample.na", [] {
      std::ifstream in(std::string(VUKRO_SOURCE_DIR) + "/examples/sample.na", std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    const ProgramResult result =
        RunProgram(program.path, {"sample.na", "-l:dupes.log"}, dir.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    // The lines are sorted by tag and the descriptions share one column, set by the longest tag:
    // BBS_CARNIVAL has 12 characters, so the text starts after 13. ANSI_ART has 8 and gets five
    // spaces.
    EXPECT_EQ(dir.Read("sample.na"), Crlf({
                                         "ANSI_ART     Bilder aus Zeichen",
                                         "BBS_ADS      Werbung fuer Mailboxen",
                                         "BBS_CARNIVAL Mailbox-Software und Tueftelei",
                                         "C_ECHO       Programmieren in C",
                                         "DOS.HELP     Hilfe rund um DOS",
                                         "ECHOLIST     Die Liste der Echos",
                                         "FIDONEWS     Die FidoNet-Nachrichten, woechentlich",
                                         "HAM_RADIO    Amateurfunk",
                                         "MODEMS       Alles ueber Modems",
                                         "NET_DEV      Netzwerk-Entwicklung und Programmierung",
                                         "OS2.USER     OS/2 fuer Anwender",
                                         "PASCAL       Pascal-Programmierung, Turbo und Borland",
                                         "SYSOP        Nur fuer Systembetreiber",
                                         "UNIX         Unix und Linux",
                                         "Z.RETRO      Alte Rechner und alte Software",
                                     }));
    // The log holds just the tags of lines that were dropped, one to a line, without their
    // descriptions.
    EXPECT_EQ(dir.Read("dupes.log"), Crlf({"FIDONEWS", "PASCAL", "Z.RETRO"}));
    // Comparing the whole directory also shows that no temporary file outlives a successful run.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"dupes.log", "sample.na"}));
  }
}

TEST(EndToEnd, AMisspeltLogOptionCleansTheListLogsNothingAndIsNamed) {
  for (const Program& program : Programs()) {
    // Two ways to miss the colon: the name glued to the option, and the name as an argument of its
    // own.
    for (const std::vector<std::string>& typo :
         {std::vector<std::string>{"-ldupes.log"}, std::vector<std::string>{"-l", "dupes.log"}}) {
      std::vector<std::string> args{"s1.na"};
      args.insert(args.end(), typo.begin(), typo.end());
      // The report puts ignored arguments on one line with a space between them, so -l and
      // dupes.log are expected as "-l dupes.log".
      const std::string typed = typo.size() == 1 ? typo[0] : typo[0] + " " + typo[1];
      SCOPED_TRACE(program.name + " " + typed);
      ScratchDir dir;
      // The tags A and a count as one, and the later line wins: A 2 goes, a 3 stays and comes out
      // as A 3. The list is thus cleaned as if the misspelt option had not been given.
      dir.Write("s1.na", "b 1\r\nA 2\r\na 3\r\n");
      const ProgramResult result = RunProgram(program.path, args, dir.path());
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "Unbekanntes Argument ignoriert: " + typed + "\n");
      EXPECT_EQ(dir.Read("s1.na"), Crlf({"A 3", "B 1"}));
      // A dupes.log here would mean that the misspelt option had been obeyed after all.
      EXPECT_EQ(dir.Names(), (std::vector<std::string>{"s1.na"}));
    }
  }
}

TEST(EndToEnd, ListsAroundThePassSizeComeOutSortedWithAndWithoutOptions) {
  // Distinct tags written in reverse order, descriptions of uneven spacing.
  for (int count : {0, 1, 50, 51, 120}) {
    // The input and the two results it may lead to: chaos keeps each line's own spacing, aligned
    // has one space after each tag. With count 0 all three stay empty, and an empty list has to
    // come out empty.
    std::vector<std::string> input;
    std::vector<std::string> chaos;
    std::vector<std::string> aligned;
    for (int i = count; i >= 1; --i)
      input.push_back(Tag(i) + (i % 3 ? "  desc " : " desc ") + std::to_string(i));
    // Numbers divisible by 3 have one space after the tag and the others two, so AREA003 looks the
    // same in both results while AREA001 differs.
    for (int i = 1; i <= count; ++i) {
      chaos.push_back(Tag(i) + (i % 3 ? "  desc " : " desc ") + std::to_string(i));
      aligned.push_back(Tag(i) + " desc " + std::to_string(i));
    }
    for (const Program& program : Programs()) {
      for (bool useChaos : {false, true}) {
        for (bool useLog : {false, true}) {
          SCOPED_TRACE(program.name + " count " + std::to_string(count) +
                       (useChaos ? " -chaos" : "") + (useLog ? " -l:" : ""));
          ScratchDir dir;
          dir.Write("list.na", Crlf(input));
          std::vector<std::string> args{"list.na"};
          // Written in capitals here and in small letters in other tests: the option counts in
          // either case.
          if (useChaos) args.push_back("-CHAOS");
          if (useLog) args.push_back("-l:dupes.log");
          const ProgramResult result = RunProgram(program.path, args, dir.path());
          EXPECT_EQ(result.exitCode, 0) << result.err;
          EXPECT_EQ(dir.Read("list.na"), Crlf(useChaos ? chaos : aligned));
          if (useLog) {
            // No tag occurs twice, so there is nothing to log, yet the file asked for is still
            // made.
            EXPECT_EQ(dir.Read("dupes.log"), "");
          }
          EXPECT_EQ(dir.Names().size(), useLog ? 2u : 1u);
        }
      }
    }
  }
}

TEST(EndToEnd, OfOneHundredTwentyLinesWithOneTagTheLastSurvives) {
  std::string input;
  for (int i = 0; i < 120; ++i)
    input += (i % 2 ? "echo  text " : "Echo text ") + std::to_string(i) + "\n";
  for (const Program& program : Programs()) {
    for (bool useChaos : {false, true}) {
      SCOPED_TRACE(program.name + (useChaos ? " -chaos" : ""));
      ScratchDir dir;
      dir.Write("list.na", input);
      // With nothing after the colon the log goes to standard output, where the check below finds
      // it.
      std::vector<std::string> args{"list.na", "-l:"};
      if (useChaos) args.push_back("-chaos");
      const ProgramResult result = RunProgram(program.path, args, dir.path());
      EXPECT_EQ(result.exitCode, 0);
      // The last line has i = 119, which is odd, so it was written in small letters with two
      // spaces. With -chaos it stays so; without it the tag is put in capitals and the gap shrinks
      // to one space.
      EXPECT_EQ(dir.Read("list.na"), Crlf({useChaos ? "echo  text 119" : "ECHO text 119"}));
      // The log names the tag in capitals even under -chaos, which leaves the list's own spelling
      // alone.
      EXPECT_EQ(result.out, Crlf(std::vector<std::string>(119, "ECHO")));
    }
  }
}

TEST(EndToEnd, ErrorScreensGoToStandardErrorHeadless) {
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    ScratchDir dir;
    ProgramResult result = RunProgram(program.path, {"missing.na", "-chaos"}, dir.path());
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.err, "Error! Konnte \"missing.na\" nicht oeffnen..\n");
    EXPECT_TRUE(dir.Names().empty());

    dir.Write("list.na", "A x\r\n");
    // A log that cannot be created ends the run with an error, unlike a misspelt log option, which
    // is only reported. The list is there and readable, so the log's missing directory is the one
    // cause.
    result = RunProgram(program.path, {"list.na", "-l:no/such/dir.log"}, dir.path());
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.err, "Error! Das angegebene DupeLogFile konnte nicht erstellt werden..\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"list.na"}));
  }
}

TEST(EndToEnd, AFailedWriteEndsWithTheBuildsReport) {
  // This device can be opened for writing, but each write to it fails for want of space. That lets
  // the log be opened normally and fail only when it is written.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    ScratchDir dir;
    // The second line repeats the first one's tag, so there is something to log. Without a
    // duplicate the log would be empty and no write would fail.
    dir.Write("list.na", "A x\r\na y\r\n");
    const ProgramResult result = RunProgram(program.path, {"list.na", "-l:/dev/full"}, dir.path());
    // The two programs report the same failure in different places: this one on standard output
    // with the error number as exit code, the other on standard error with exit code 4. The stream
    // not used has to stay empty.
    if (program.dos) {
      EXPECT_EQ(result.exitCode, 101);
      // The match covers the whole output, so nothing may stand before or after the report. The
      // address is checked by its shape alone, as its value may differ.
      EXPECT_TRUE(std::regex_match(
          result.out, std::regex("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
          << result.out;
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.exitCode, 4);
      // Status 101 is the same number the other program exits with; code 28 is ENOSPC, the
      // system's own error for a full device.
      EXPECT_TRUE(std::regex_match(
          result.err,
          std::regex("I/O error: status = 101  API code = 28\r\nRunError #101 at [0-9A-F]{8}\r\n")))
          << result.err;
      EXPECT_EQ(result.out, "");
    }
    // The log is written once the new list is in place: the list is whole.
    EXPECT_EQ(dir.Read("list.na"), "A y\r\n");
    // After an I/O error the two temporary files stay beside the list, which a successful run
    // would not leave.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"list.na", "vukro.$$$", "vukro.$$2"}));
  }
}

}  // namespace
}  // namespace vukro
