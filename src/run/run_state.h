#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "list/line_writer.h"
#include "list/record_file.h"
#include "list/short_string.h"
#include "platform/file.h"
#include "platform/files.h"
#include "platform/list_place.h"
#include "platform/terminal.h"
#include "run/console_line_sink.h"
#include "run/variant.h"
#include "screen/console.h"
#include "screen/progress_display.h"

namespace vukro {

/// The temporary record files, in the directory the run works in.
inline constexpr const char* kIndexFileName = "vukro.$$$";
inline constexpr const char* kSortedFileName = "vukro.$$2";

/// What the run gets from the process around it. Tests point these at a
/// scratch directory and at files of their own.
struct RunEnvironment {
  /// The directory relative names, the temporary files among them, live in.
  int dirFd = kWorkingDirectory;
  /// Standard output: the log of an empty "-l:" name and the DOS build's report.
  int stdoutFd = 1;
  /// Standard error: the OS/2 build's report, and the screens' texts when headless.
  int stderrFd = 2;
  /// The terminal the console is shown on; null when the run is headless.
  TerminalSession* terminal = nullptr;
};

/// The state one run keeps between its phases.
struct RunState {
  RunState(const Variant& runVariant, Console& runConsole, const RunEnvironment& runEnvironment,
           std::vector<std::string> runArguments)
      : variant(runVariant),
        console(runConsole),
        environment(runEnvironment),
        arguments(std::move(runArguments)),
        progress(runConsole) {}

  const Variant& variant;
  Console& console;
  const RunEnvironment& environment;
  /// The command-line arguments, without the program's own name.
  std::vector<std::string> arguments;
  /// The status field and the alphabet bar, with barLetter and letterRow.
  ProgressDisplay progress;

  /// The area list: where it was found, what it was when it was opened, and
  /// the one descriptor the run holds of it from the command line to the end.
  ListPlace ListFile;
  /// The optional log of dropped TagKeys: its file, and where its lines go.
  File DupeLogFile;
  /// The log's lines written to the DupeLogFile.
  std::optional<LineWriter> writtenLog;
  /// The log's lines shown below the frame, when "-l:" goes to the terminal
  /// the screen is drawn on.
  std::optional<ConsoleLineSink> shownLog;
  /// The one of the two that takes the log; null without a log.
  LineSink* dupeLog = nullptr;
  /// "vukro.$$$": one record per non-empty line.
  RecordFile IndexFile;
  /// "vukro.$$2": the records in tag order.
  RecordFile SortedFile;
  /// The names the two have in the working directory: their own, or, where
  /// others may change that directory, one nobody could know beforehand, or
  /// none at all (empty).
  std::string indexFileName;
  std::string sortedFileName;

  /// Lines for standard error once the run has ended, below the screen.
  std::vector<std::string> closingNotes;
  /// What follows them there: the lines naming the arguments that look like
  /// a misspelt option (MisspeltOptionsNotice).
  std::string misspeltNotice;

  /// The shared line buffer.
  ShortString lineBuf;
  /// The length of the longest TagKey, the width lines are aligned to.
  std::uint8_t tagWidth = 0;
  /// The console attribute in force when the run started.
  std::uint8_t savedAttr = 0;
  bool chaosMode = false;

  /// A log is being written.
  bool dupeLogOpen() const { return dupeLog != nullptr; }
  bool headless() const { return environment.terminal == nullptr; }
};

}  // namespace vukro
