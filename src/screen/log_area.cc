#include "screen/log_area.h"

#include <algorithm>
#include <cstdint>

namespace vukro {

LogArea::LogArea(Console& console)
    : console_(console),
      lastRow_(std::clamp(console.shownRows(), kFirstRow + 1, kScreenRows) - 1) {}

void LogArea::AddLine(std::string_view line) {
  // An empty line still takes its row, as it does in a log file.
  do {
    const std::string_view part = line.substr(0, kScreenColumns);
    line.remove_prefix(part.size());
    int row = rowBelow_ == 0 ? kFirstRow : rowBelow_;
    if (row > lastRow_) {
      console_.ScrollRows(kFirstRow, lastRow_);
      row = lastRow_;
    }
    // The whole row, so that nothing of what stood there before is left.
    for (int column = 1; column <= kScreenColumns; ++column) {
      const std::size_t i = static_cast<std::size_t>(column - 1);
      const auto ch = static_cast<std::uint8_t>(i < part.size() ? part[i] : ' ');
      console_.StoreCell((row - 1) * kScreenColumns + column - 1, Cell{ch, console_.currentAttr});
    }
    rowBelow_ = row + 1;
  } while (!line.empty());
}

}  // namespace vukro
