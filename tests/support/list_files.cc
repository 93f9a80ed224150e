#include "support/list_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vukro::testing {

PosixFile OpenReadWrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return PosixFile(fd);
}

PosixFile OpenReadOnly(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return PosixFile(fd);
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  PosixFile file = OpenReadWrite(path);
  file.Truncate();
  file.WriteAll(bytes.data(), bytes.size());
}

std::string ReadFileBytes(const std::string& path) {
  PosixFile file = OpenReadOnly(path);
  std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
  if (file.ReadAt(bytes.data(), bytes.size(), 0) != bytes.size()) {
    throw std::runtime_error("short read of " + path);
  }
  return bytes;
}

std::vector<std::string> RecordLines(RecordFile& file) {
  std::vector<std::string> lines;
  for (const LineSlot& slot : Records(file)) lines.emplace_back(slot.line());
  return lines;
}

std::vector<LineSlot> Records(RecordFile& file) {
  std::vector<LineSlot> records(file.RecordCount());
  if (!records.empty()) file.ReadRecords(0, records.size(), records.front().bytes.data());
  return records;
}

void FillRecords(RecordFile& file, const std::vector<std::string>& lines) {
  file.Recreate();
  for (const std::string& line : lines) file.AppendLine(line);
  file.Flush();
}

}  // namespace vukro::testing
