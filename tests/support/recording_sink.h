#pragma once

#include "screen/console.h"

namespace vukro::testing {

/// A screen sink that keeps the last picture it was shown and counts bells.
class RecordingSink : public ScreenSink {
 public:
  void Present(const CellGrid& grid, Position cursor) override {
    shown = grid;
    cursorShown = cursor;
    ++presents;
  }
  void Bell() override { ++bells; }

  CellGrid shown;
  Position cursorShown;
  int presents = 0;
  int bells = 0;
};

}  // namespace vukro::testing
