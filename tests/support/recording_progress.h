#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "list/pass_progress.h"

namespace vukro::testing {

/// A PassProgress that writes down what the passes tell it, and answers the
/// question to stop as scripted.
class RecordingProgress : public PassProgress {
 public:
  /// One StartPass and what followed it.
  struct Pass {
    std::string status;
    bool resetBar = false;
    std::vector<std::uint8_t> reported;  ///< every byte reported, in order
    /// reported.size() at each StopRequested, and whether nothing was left.
    std::vector<std::size_t> reportedAtCheck;
    std::vector<bool> finalChecks;
    int finishes = 0;  ///< FinishBar calls
  };

  void StartPass(std::string_view status, bool resetBar) override {
    passes.push_back({std::string(status), resetBar, {}, {}, {}, 0});
  }
  void Report(std::uint8_t ch) override { Current().reported.push_back(ch); }
  void FinishBar() override { ++Current().finishes; }
  bool StopRequested(bool nothingLeft) override {
    Pass& pass = Current();
    pass.reportedAtCheck.push_back(pass.reported.size());
    pass.finalChecks.push_back(nothingLeft);
    return ++checks == stopAtCheck;
  }

  /// The lines reported between one StopRequested and the next: the lines
  /// each pass of the last StartPass emitted.
  std::vector<std::size_t> LinesPerCheck() const {
    std::vector<std::size_t> lines;
    std::size_t before = 0;
    for (std::size_t at : passes.back().reportedAtCheck) {
      lines.push_back(at - before);
      before = at;
    }
    return lines;
  }

  /// The StopRequested call (counted from 1) that is answered yes; 0: none.
  std::size_t stopAtCheck = 0;
  std::size_t checks = 0;
  std::vector<Pass> passes;

 private:
  /// The pass being reported; calls before any StartPass land in one named "(none)".
  Pass& Current() {
    if (passes.empty()) passes.push_back({"(none)", false, {}, {}, {}, 0});
    return passes.back();
  }
};

}  // namespace vukro::testing
