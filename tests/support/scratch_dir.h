#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace vukro::testing {

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes.
class ScratchDir {
 public:
  /// Made in the system's temporary directory, or in `parent` when given.
  explicit ScratchDir(const std::string& parent = "");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  /// A descriptor of the directory, for runs that work relative to it.
  int fd() const { return fd_; }
  /// The full path of `name` inside the directory.
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }

  /// Writes `content` to `name`, replacing what was there.
  void Write(const std::string& name, const std::string& content, mode_t mode = 0644) const;
  /// The content of `name`; fails the test if it cannot be read.
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  /// The names in the directory, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
  int fd_ = -1;
};

/// The whole content of the file open at `fd`, read from its start.
std::string ReadAllFromStart(int fd);

}  // namespace vukro::testing
