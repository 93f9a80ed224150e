#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "list/line_writer.h"
#include "list/pass_progress.h"
#include "list/record_file.h"
#include "list/short_string.h"
#include "platform/atomic_replace.h"
#include "platform/file.h"

namespace vukro {

/// The line rebuilt so that its description starts in column width + 2: the
/// TagKey padded with spaces to `width`, one space, the description without
/// its leading spaces. Where that would exceed 255 characters, the TagKey,
/// one space and the description, without padding.
ShortString AlignedLine(std::string_view line, std::uint8_t width);

/// The last pass: reads `sorted` from its first record and writes to `list`
/// the first line of every run of equal, non-empty TagKeys (as read when
/// `chaosMode`, else aligned to `tagWidth`). Reports each written line's
/// TagKey's first character, and finishes the bar at the end.
void WriteDeduped(RecordFile& sorted, LineWriter& list, PassProgress& progress, bool chaosMode,
                  std::uint8_t tagWidth);

/// Puts the complete new list in the list's place, and says how that ended.
using PutInPlace = std::function<CommitOutcome()>;

/// The rewrite, as every run makes it: WriteDeduped into `newList`, then
/// `putInPlace`; only once the new list has taken the list's place does
/// `log`, when there is one, receive the TagKey of every dropped line, in
/// the sorted order, so that a run that replaced nothing logs nothing.
/// Returns how putInPlace ended.
[[nodiscard]] CommitOutcome RewriteList(RecordFile& sorted, File& newList, LineSink* log,
                                        PassProgress& progress, bool chaosMode,
                                        std::uint8_t tagWidth, const PutInPlace& putInPlace);

}  // namespace vukro
