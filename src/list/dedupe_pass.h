#pragma once

#include <cstdint>
#include <string_view>

#include "list/line_writer.h"
#include "list/pass_progress.h"
#include "list/record_file.h"
#include "list/short_string.h"

namespace vukro {

/// The line rebuilt so that its description starts in column width + 2: the
/// TagKey padded with spaces to `width`, one space, the description without
/// its leading spaces. Where that would exceed 255 characters, the TagKey,
/// one space and the description, without padding.
ShortString AlignedLine(std::string_view line, std::uint8_t width);

/// The last pass: reads `sorted` from its first record and writes to `list`
/// the first line of every run of equal, non-empty TagKeys (as read when
/// `chaosMode`, else aligned to `tagWidth`); the TagKey of every other line
/// goes to `log` when there is one. Reports each written line's TagKey's
/// first character, and finishes the bar at the end.
void WriteDeduped(RecordFile& sorted, LineWriter& list, LineSink* log, PassProgress& progress,
                  bool chaosMode, std::uint8_t tagWidth);

/// Reads `sorted` again and writes to `log` the TagKey of every line that
/// WriteDeduped dropped, in the same order: how the log is written once the
/// new list is in place, so that a run that replaces nothing logs nothing.
void WriteDroppedTags(RecordFile& sorted, LineSink& log);

}  // namespace vukro
