#pragma once

#include "screen/console.h"

namespace vukro::testing {

/// A screen sink that keeps the last picture it was shown and counts bells;
/// it claims to show `shownRows` rows.
class RecordingSink : public ScreenSink {
 public:
  void Present(const CellGrid& grid, Position cursor) override {
    shown = grid;
    cursorShown = cursor;
    ++presents;
  }
  void Bell() override { ++bells; }
  int rows() const override { return shownRows; }

  CellGrid shown;
  /// The rows a terminal of this size shows.
  int shownRows = kScreenRows;
  Position cursorShown;
  int presents = 0;
  int bells = 0;
};

}  // namespace vukro::testing
