/*
 * Makes a uniquely named directory for a test, opens it, and deletes it with its contents at the
 * end. File helpers work by full path, while the descriptor serves code that works relative to the
 * directory. ReadAllFromStart stands apart and reads any open descriptor that allows positioned
 * reads.
 */
#include "support/scratch_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vukro::testing {

ScratchDir::ScratchDir(const std::string& parent) {
  const std::filesystem::path base =
      parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
  std::string pattern = (base / "vukro-test-XXXXXX").string();
  // mkdtemp overwrites the X's in `pattern` with the name it chose, so path_ is taken from it
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ScratchDir::~ScratchDir() {
  ::close(fd_);
  std::error_code ignored;
  // Tests may leave read-only parts behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Entries can be removed only from a writable directory, and the mode is set before the
    // iterator descends into it. Links are skipped because chmod would follow them and change a
    // target that may lie outside.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      ::chmod(it->path().c_str(), 0755);
    }
  }
  ::chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& name, const std::string& content, mode_t mode) const {
  const std::string path = Path(name);
  ::unlink(path.c_str());
  // The old name is already unlinked, so this creates a new file: a read-only file can be
  // replaced, and a link's target keeps its content.
  std::ofstream out(path, std::ios::binary);
  out << content;
  // Closing flushes the buffer, so a late write error still shows in good() below. The mode is set
  // last, which allows read-only files and bypasses the umask.
  out.close();
  ASSERT_TRUE(out.good()) << "cannot write " << path;
  ::chmod(path.c_str(), mode);
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << name;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool ScratchDir::Exists(const std::string& name) const {
  struct stat info {};
  // lstat looks at the link itself, so a dangling link exists too.
  return ::lstat(Path(name).c_str(), &info) == 0;
}

std::vector<std::string> ScratchDir::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadAllFromStart(int fd) {
  std::string content;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // pread leaves the descriptor's position alone, so output can be read without disturbing
    // whoever writes through it.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    // End of file and an error both stop here, returning what was read so far.
    if (got <= 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  return content;
}

}  // namespace vukro::testing
