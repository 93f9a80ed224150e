/*
 * Gives a test an open directory under the temporary directory, on Windows and POSIX alike. The
 * constructor clears, creates and opens it; the destructor closes it and deletes the tree. The
 * file helpers go by path, not through the open descriptor, and convert between UTF-8 names and
 * paths.
 */
#include "support/held_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/files_system.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/paths.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vukro::testing {

namespace fs = std::filesystem;

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path PathOfUtf8(const std::string& name) {
  // Windows would read a plain char string in its native narrow encoding; char8_t means UTF-8 on
  // both systems.
  return fs::path(std::u8string(name.begin(), name.end()));
}

HeldDirectory::HeldDirectory(const std::string& tag)
    : path_(fs::temp_directory_path() / ("vukro-" + tag + "-" + std::to_string(ThisProcessId()))) {
  // Two live objects in one process need different tags, or the second deletes the first's files
  // here.
  fs::remove_all(path_);
  fs::create_directories(path_);
#ifdef _WIN32
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
  directory_ = File(AdoptHandle(CreateFileW(path_.c_str(), FILE_LIST_DIRECTORY, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
#else
  directory_ = File(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#endif
  EXPECT_TRUE(directory_.is_open()) << path_;
}

HeldDirectory::~HeldDirectory() {
  // Closed first, since an open handle can keep Windows from removing the directory.
  directory_.CloseQuietly();
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string HeldDirectory::Path(const std::string& name) const {
  return Utf8Of(path_ / PathOfUtf8(name));
}

void HeldDirectory::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(path_ / PathOfUtf8(name), std::ios::binary | std::ios::trunc);
  out << content;
  EXPECT_TRUE(out.good()) << "cannot write " << name;
}

std::string HeldDirectory::Read(const std::string& name) const {
  std::ifstream in(path_ / PathOfUtf8(name), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool HeldDirectory::Exists(const std::string& name) const {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling link still counts as existing.
  return fs::exists(fs::symlink_status(path_ / PathOfUtf8(name), ignored));
}

std::set<std::string> HeldDirectory::Names() const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.insert(Utf8Of(entry.path().filename()));
  }
  return names;
}

}  // namespace vukro::testing
