#pragma once

namespace vukro {

/// How a run ended, once all that ending shows has been shown and written:
/// what every phase that can end the run gives back, up to Run. Nothing is
/// left to happen after it but the closing notes.
struct [[nodiscard]] RunEnding {
  int exitCode;
};

}  // namespace vukro
