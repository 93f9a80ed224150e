#include "fuzz_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vukro::fuzzing {
namespace {

std::string gDirectory;

// The files go when the fuzzer ends normally.
void RemoveScratch() {
  for (const char* name : {"list", "index", "sorted", "out", "log"}) {
    ::unlink((gDirectory + "/" + name).c_str());
  }
  ::rmdir(gDirectory.c_str());
}

const std::string& ScratchDirectory() {
  if (gDirectory.empty()) {
    struct stat info {};
    std::string pattern = (::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode))
                              ? "/dev/shm/vukro-fuzz-XXXXXX"
                              : "/tmp/vukro-fuzz-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr, "no scratch directory");
    gDirectory = pattern;
    std::atexit(RemoveScratch);
  }
  return gDirectory;
}

}  // namespace

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

std::string ScratchPath(std::string_view name) {
  return ScratchDirectory() + "/" + std::string(name);
}

PosixFile OpenEmpty(std::string_view name) {
  PosixFile file(::open(ScratchPath(name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  Check(file.is_open(), "cannot open a scratch file");
  return file;
}

PosixFile OpenWith(std::string_view name, std::string_view bytes) {
  {
    PosixFile file = OpenEmpty(name);
    file.WriteAll(bytes.data(), bytes.size());
  }
  PosixFile file(::open(ScratchPath(name).c_str(), O_RDONLY | O_CLOEXEC));
  Check(file.is_open(), "cannot reopen a scratch file");
  return file;
}

std::string ReadAll(std::string_view name) {
  PosixFile file(::open(ScratchPath(name).c_str(), O_RDONLY | O_CLOEXEC));
  Check(file.is_open(), "cannot read a scratch file");
  std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
  Check(file.ReadAt(bytes.data(), bytes.size(), 0) == bytes.size(), "short read");
  return bytes;
}

}  // namespace vukro::fuzzing
