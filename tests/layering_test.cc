// The layers as the includes show them: the run talks to the system only
// through the platform layer, the platform's shared files know neither
// system, each system's twin knows only its own, and the list knows no
// screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace vukro {
namespace {

namespace fs = std::filesystem;

/// The headers a file includes, as written between <> or "".
std::vector<std::string> IncludesOf(const fs::path& file) {
  static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  std::vector<std::string> found;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_search(line, match, include)) found.push_back(match[1]);
  }
  return found;
}

/// The sources and headers directly in `folder` (not in its subfolders).
std::vector<fs::path> FilesIn(const std::string& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(VUKRO_SOURCE_DIR) / folder)) {
    const auto extension = entry.path().extension();
    if (entry.is_regular_file() && (extension == ".h" || extension == ".cc")) {
      files.push_back(entry.path());
    }
  }
  EXPECT_FALSE(files.empty()) << folder;
  return files;
}

/// A header of one system: POSIX's, Linux's or Windows'.
bool IsSystemHeader(const std::string& header) {
  static const std::regex system(
      R"(^(unistd\.h|fcntl\.h|csignal|signal\.h|dirent\.h|termios\.h|poll\.h|io\.h|windows\.h|)"
      R"(winioctl\.h|sddl\.h|aclapi\.h|sys/.*|linux/.*)$)");
  return std::regex_match(header, system);
}

TEST(Layering, EachFolderIncludesOnlyWhatItStandsOn) {
  const struct {
    const char* folder;
    const char* what;
    bool (*forbidden)(const std::string& header);
  } rules[] = {
      {"src/run", "a system header", IsSystemHeader},
      {"src/run", "a system's twin",
       [](const std::string& h) {
         return h.find("/posix/") != h.npos || h.find("/win32/") != h.npos;
       }},
      {"src/list", "a system's twin or the screen",
       [](const std::string& h) {
         return h.find("/posix/") != h.npos || h.find("/win32/") != h.npos ||
                h.starts_with("screen/") || h.starts_with("run/");
       }},
      {"src/screen", "a system's twin, the list or the run",
       [](const std::string& h) {
         return h.find("/posix/") != h.npos || h.find("/win32/") != h.npos ||
                h.starts_with("list/") || h.starts_with("run/");
       }},
      // sys/types.h, for off_t, is the one such header both systems have.
      {"src/platform", "a system's twin or a system header",
       [](const std::string& h) {
         return h.find("/posix/") != h.npos || h.find("/win32/") != h.npos ||
                (IsSystemHeader(h) && h != "sys/types.h") || h.starts_with("list/") ||
                h.starts_with("screen/") || h.starts_with("run/");
       }},
      {"src/platform/posix", "the other system's twin",
       [](const std::string& h) { return h.find("/win32/") != h.npos || h == "windows.h"; }},
      {"src/platform/win32", "the other system's twin",
       [](const std::string& h) { return h.find("/posix/") != h.npos || h == "unistd.h"; }},
  };
  for (const auto& rule : rules) {
    for (const fs::path& file : FilesIn(rule.folder)) {
      for (const std::string& header : IncludesOf(file)) {
        EXPECT_FALSE(rule.forbidden(header)) << file.lexically_relative(VUKRO_SOURCE_DIR).string()
                                             << " includes " << header << ", " << rule.what;
      }
    }
  }
}

}  // namespace
}  // namespace vukro
