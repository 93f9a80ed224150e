#include "run/console_line_sink.h"

#include <algorithm>

namespace vukro {

void ConsoleLineSink::WriteLine(std::string_view line, Here /*where*/) {
  console_.WriteLine(line);
  // The line end leaves the cursor on the row below the line; once the
  // screen has scrolled, that is the last row, below every line.
  rowBelowLines_ = std::max(rowBelowLines_, console_.cursor().row);
}

void ConsoleLineSink::Flush(Here /*where*/) { console_.Present(); }

}  // namespace vukro
