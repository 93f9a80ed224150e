#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "platform/file.h"

namespace vukro::testing {

/// `path` as the program writes names: UTF-8.
std::string Utf8Of(const std::filesystem::path& path);
/// The UTF-8 name `name` as a path.
std::filesystem::path PathOfUtf8(const std::string& name);

/// A fresh directory of a test's own under the system's temporary directory,
/// held open as a run holds its directories, and removed with everything in
/// it when it goes. Builds for both systems.
class HeldDirectory {
 public:
  /// Named after `tag` (the test's name, say) and this process.
  explicit HeldDirectory(const std::string& tag);
  ~HeldDirectory();
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;

  /// The held directory, for calls that work relative to it.
  int fd() const { return directory_.fd(); }
  const std::filesystem::path& path() const { return path_; }
  /// The full path of `name` in it, as the program's names are written.
  std::string Path(const std::string& name) const;

  /// Writes `content` to `name`, replacing what was there.
  void Write(const std::string& name, const std::string& content) const;
  /// The content of `name`; empty when it cannot be read.
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  /// The names in the directory.
  std::set<std::string> Names() const;

 private:
  std::filesystem::path path_;
  File directory_;
};

}  // namespace vukro::testing
