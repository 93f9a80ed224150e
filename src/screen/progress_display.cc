/*
 * Draws the status field and the letter bar through the console; letterRow carries the bar's text
 * between calls.
 */
#include "screen/progress_display.h"

#include <string>

#include "screen/cell_writer.h"

namespace vukro {
namespace {
constexpr int kFieldLeft = 21;
constexpr int kFieldRight = 57;
constexpr int kFieldRow = 11;
constexpr int kBarColumn = 26;
constexpr int kBarRow = 12;
}  // namespace

void ProgressDisplay::ShowStatus(std::string_view text) {
  CellWrite(console_, kFieldLeft, kFieldRow, 0, 0, std::string(kFieldRight - kFieldLeft + 1, ' '));
  console_.currentAttr = 7;
  CentredWrite(console_, kFieldLeft, kFieldRight, kFieldRow, text);
}

void ProgressDisplay::ResetBar() {
  console_.MoveCursor(kBarColumn, kBarRow);
  console_.WriteText(std::string(letterRow.size(), kBarDot));
  // The screen shows dots but the entries hold dashes, so a letter passed over shows as a dash.
  letterRow.fill('-');
}

void ProgressDisplay::AdvanceBar(std::uint8_t ch) {
  if (ch < 'A' || ch > '[') return;
  std::size_t count = letterRow.size();
  // '[' would index entry 26, past the end, so it only redraws. After a reset, 'C' gives count 3
  // and shows "--C".
  if (ch != '[') {
    count = ch - 'A' + 1;
    letterRow[count - 1] = ch;
  }
  console_.MoveCursor(kBarColumn, kBarRow);
  for (std::size_t i = 0; i < count; ++i) console_.WriteText(letterRow[i]);
}

}  // namespace vukro
