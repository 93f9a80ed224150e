#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "list/record_file.h"
#include "platform/file.h"

namespace vukro::testing {

/// A file in memory, without a name (memfd_create), holding `bytes` and
/// open for reading and writing from its start: the list passes need no
/// more, and such a file costs the file system nothing.
File MemoryFile(std::string_view bytes = {});
/// The whole content of `file`, whatever its position.
std::string FileBytes(File& file);
/// A second descriptor of `file`'s content that may only read it.
File ReadOnlyDescriptor(const File& file);

/// The lines held by the records of `file`, in record order.
std::vector<std::string> RecordLines(RecordFile& file);
/// The whole records of `file`.
std::vector<LineSlot> Records(RecordFile& file);
/// Writes `lines` as the only records of `file`.
void FillRecords(RecordFile& file, const std::vector<std::string>& lines);

}  // namespace vukro::testing
