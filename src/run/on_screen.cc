#include "run/on_screen.h"

#include <algorithm>

#include "list/line_writer.h"
#include "run/console_line_sink.h"
#include "screen/cp437.h"
#include "screen/title_screen.h"

namespace vukro {

std::string ScreenText(const RunEnvironment& environment, std::string_view text) {
  if (environment.terminal == nullptr) return std::string(text);
  return Cp437FromText(text, environment.terminal->utf8());
}

std::unique_ptr<LineSink> OpenLogSink(RunState& state, bool toStandardOutput) {
  // Written past the console, the lines would land wherever the terminal's
  // cursor stood and be drawn over by the next picture of the cells.
  const TerminalSession* terminal = state.environment.terminal;
  if (toStandardOutput && terminal != nullptr && terminal->Shows(state.environment.stdoutFd)) {
    return std::make_unique<ConsoleLineSink>(state.console);
  }
  return std::make_unique<LineWriter>(state.DupeLogFile);
}

int EndRow(const RunState& state) {
  const auto* shown = dynamic_cast<const ConsoleLineSink*>(state.dupeLog.get());
  if (!state.dupeLogOpen || shown == nullptr) return kRowBelowFrame;
  return std::max(kRowBelowFrame, shown->rowBelowLines());
}

}  // namespace vukro
