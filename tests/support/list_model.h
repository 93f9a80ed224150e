#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vukro::testing {

/// A plain in-memory model of what the three passes make of a list, written
/// with the standard library only, to check the real passes against.

/// The lines of a list file: a CR, an LF or CR LF ends a line, the last line
/// needs no end, at most 255 characters of a line are kept; with
/// `ctrlZEndsData` nothing from the first Ctrl-Z on counts.
std::vector<std::string> ModelLines(std::string_view bytes, bool ctrlZEndsData);

/// The TagKey of a line: the part in front of the first space, a..z upper-cased.
std::string ModelTagKey(std::string_view line);

/// What the passes leave behind for a list's lines.
struct ModelResult {
  /// The non-empty lines in tag order, equal TagKeys the later line first.
  std::vector<std::string> sorted;
  /// The longest TagKey, 0 in chaos mode.
  std::uint8_t tagWidth = 0;
  /// The rewritten list's bytes.
  std::string list;
  /// The log's bytes.
  std::string log;
};

/// Sorts by TagKey (stable, later line first), keeps the first line of each
/// non-empty TagKey, aligned unless `chaosMode`, and logs the others' keys.
ModelResult ModelCleanup(const std::vector<std::string>& lines, bool chaosMode);

}  // namespace vukro::testing
