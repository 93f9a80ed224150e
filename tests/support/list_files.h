#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "list/record_file.h"
#include "platform/posix_file.h"
#include "support/scratch_dir.h"

namespace vukro::testing {

/// Opens `path` for reading and writing, creating it when missing.
PosixFile OpenReadWrite(const std::string& path);
/// Opens an existing `path` for reading only.
PosixFile OpenReadOnly(const std::string& path);
/// Replaces the content of `path` with `bytes`.
void WriteFileBytes(const std::string& path, std::string_view bytes);
/// The whole content of `path`.
std::string ReadFileBytes(const std::string& path);

/// The lines held by the records of `file`, in record order.
std::vector<std::string> RecordLines(RecordFile& file);
/// The whole records of `file`.
std::vector<LineSlot> Records(RecordFile& file);
/// Writes `lines` as the only records of `file`.
void FillRecords(RecordFile& file, const std::vector<std::string>& lines);

}  // namespace vukro::testing
