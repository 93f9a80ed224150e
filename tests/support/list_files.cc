/*
 * Builds nameless in-memory files for list tests and reads files and records back whole. Failures
 * to create, open or fully read such a file are thrown as std::runtime_error, so a test stops
 * there instead of comparing partial data.
 */
#include "support/list_files.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <stdexcept>

namespace vukro::testing {

File MemoryFile(std::string_view bytes) {
  File file(::memfd_create("vukro-test", MFD_CLOEXEC));
  if (!file.is_open()) throw std::runtime_error("memfd_create failed");
  file.WriteAll(bytes.data(), bytes.size());
  file.Seek(0);
  return file;
}

std::string FileBytes(File& file) {
  std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
  if (file.ReadAt(bytes.data(), bytes.size(), 0) != bytes.size()) {
    throw std::runtime_error("short read of a test file");
  }
  return bytes;
}

File ReadOnlyDescriptor(const File& file) {
  // Opening through /proc makes a new open file description with its own access mode and position;
  // dup would share both with `file`.
  const std::string path = "/proc/self/fd/" + std::to_string(file.fd());
  File readOnly(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!readOnly.is_open()) throw std::runtime_error("cannot open " + path);
  return readOnly;
}

std::vector<std::string> RecordLines(RecordFile& file) {
  std::vector<std::string> lines;
  for (const LineSlot& slot : Records(file)) lines.emplace_back(slot.line());
  return lines;
}

std::vector<LineSlot> Records(RecordFile& file) {
  std::vector<LineSlot> records(file.RecordCount());
  // One read fills the whole vector from the first slot's bytes on, so slots must lie in memory
  // exactly as in the file. The check keeps front() off an empty vector.
  if (!records.empty()) file.ReadRecords(0, records.size(), records.front().bytes.data());
  return records;
}

void FillRecords(RecordFile& file, const std::vector<std::string>& lines) {
  file.Recreate();
  for (const std::string& line : lines) file.AppendLine(line);
  file.Flush();
}

}  // namespace vukro::testing
