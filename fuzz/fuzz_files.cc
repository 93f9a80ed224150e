/*
 * Turns a failed check into an abort, which libFuzzer reports as a crash, and backs files with
 * memory.
 */
#include "fuzz_files.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

namespace vukro::fuzzing {

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

File MemoryFile(std::string_view bytes) {
  File file(::memfd_create("vukro-fuzz", MFD_CLOEXEC));
  Check(file.is_open(), "cannot make a file in memory");
  file.WriteAll(bytes.data(), bytes.size());
  // Writing moved the position to the end; a LineReader starts at the current position and would
  // find no lines.
  file.Seek(0);
  return file;
}

std::string ReadAll(File& file) {
  std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
  Check(file.ReadAt(bytes.data(), bytes.size(), 0) == bytes.size(), "short read");
  return bytes;
}

}  // namespace vukro::fuzzing
