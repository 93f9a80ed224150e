// The layers as the libraries and the includes show them. Each layer is a
// library of its own, and the build lets each see only the headers of the
// layers it links (CMakeLists.txt); this test holds the libraries to the
// layers' order, and the includes of every file, headers included, to the
// libraries. Across the systems: the run talks to the system only through
// the platform layer, each layer's shared files know neither system, and
// each system's twin knows only its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vukro {
namespace {

namespace fs = std::filesystem;

/// The layers, each above those of a lower rank: the list and the screen
/// stand side by side on the platform, the run on all three.
const std::map<std::string, int> kRank = {{"platform", 0}, {"list", 1}, {"screen", 1}, {"run", 2}};

/// One layer's library as the build made it (the generated layers file).
struct Library {
  std::vector<std::string> links;    // the libraries it links, by target name
  std::vector<std::string> sources;  // absolute paths
};

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

/// The layers file: a line a layer, "<layer> <links> <sources>", each list
/// joined with commas; a layer that links nothing has an empty field.
std::map<std::string, Library> Libraries() {
  std::map<std::string, Library> libraries;
  std::ifstream in(VUKRO_LAYERS_FILE);
  EXPECT_TRUE(in) << VUKRO_LAYERS_FILE;
  for (std::string line; std::getline(in, line);) {
    const auto first = line.find(' ');
    const auto second = line.find(' ', first + 1);
    EXPECT_NE(second, std::string::npos) << line;
    if (second == std::string::npos) continue;
    libraries[line.substr(0, first)] = {SplitCommas(line.substr(first + 1, second - first - 1)),
                                        SplitCommas(line.substr(second + 1))};
  }
  return libraries;
}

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

bool IsSourceOrHeader(const fs::path& file) {
  return file.extension() == ".h" || file.extension() == ".cc";
}

/// The sources and headers directly in `folder` (not in its subfolders).
std::vector<fs::path> FilesIn(const std::string& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(VUKRO_SOURCE_DIR) / folder)) {
    if (entry.is_regular_file() && IsSourceOrHeader(entry.path())) files.push_back(entry.path());
  }
  EXPECT_FALSE(files.empty()) << folder;
  return files;
}

/// The sources and headers in `folder` and all its subfolders.
std::vector<fs::path> FilesBelow(const std::string& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(VUKRO_SOURCE_DIR) / folder)) {
    if (entry.is_regular_file() && IsSourceOrHeader(entry.path())) files.push_back(entry.path());
  }
  EXPECT_FALSE(files.empty()) << folder;
  return files;
}

std::string Shown(const fs::path& file) {
  return file.lexically_relative(VUKRO_SOURCE_DIR).generic_string();
}

/// The layer a library target is named for ("vukro_list" is the list's), or
/// "" for any other.
std::string LayerOf(const std::string& target) {
  const std::string prefix = "vukro_";
  if (!target.starts_with(prefix)) return "";
  const std::string layer = target.substr(prefix.size());
  return kRank.contains(layer) ? layer : "";
}

/// The layers that `layer` stands on, through its links and theirs.
std::set<std::string> LayersUnder(const std::string& layer,
                                  const std::map<std::string, Library>& libraries) {
  std::set<std::string> under;
  std::vector<std::string> pending = {layer};
  while (!pending.empty()) {
    const auto found = libraries.find(pending.back());
    pending.pop_back();
    if (found == libraries.end()) continue;
    for (const std::string& link : found->second.links) {
      const std::string below = LayerOf(link);
      if (!below.empty() && under.insert(below).second) pending.push_back(below);
    }
  }
  return under;
}

TEST(Layering, EachLayerIsALibraryThatLinksOnlyLayersBelowIt) {
  const auto libraries = Libraries();
  for (const auto& [layer, rank] : kRank) {
    const auto found = libraries.find(layer);
    ASSERT_NE(found, libraries.end()) << "no library for the layer " << layer;
    for (const std::string& link : found->second.links) {
      const std::string below = LayerOf(link);
      EXPECT_FALSE(below.empty()) << "vukro_" << layer << " links " << link
                                  << ", which is none of the layers";
      if (!below.empty()) {
        EXPECT_LT(kRank.at(below), rank)
            << "vukro_" << layer << " links " << link << ", which is not below it";
      }
    }
  }
  EXPECT_EQ(libraries.size(), kRank.size()) << "a library in the layers file is no layer";
}

TEST(Layering, EachLibraryIsBuiltFromItsOwnFolder) {
  for (const auto& [layer, library] : Libraries()) {
    const fs::path folder = fs::path(VUKRO_SOURCE_DIR) / "src" / layer;
    EXPECT_FALSE(library.sources.empty()) << layer;
    for (const std::string& source : library.sources) {
      const fs::path relative = fs::path(source).lexically_relative(folder);
      EXPECT_FALSE(relative.empty() || *relative.begin() == "..")
          << "vukro_" << layer << " is built from " << source << ", outside src/" << layer;
    }
  }
}

// The compiler refuses a source that reaches above its layer; a header that
// only sources of a higher layer include would slip past it, and so would a
// path climbing out with "..".
TEST(Layering, EachFileIncludesOnlyItsOwnLayerAndThoseItStandsOn) {
  const auto libraries = Libraries();
  for (const auto& [layer, rank] : kRank) {
    std::set<std::string> allowed = LayersUnder(layer, libraries);
    allowed.insert(layer);
    for (const fs::path& file : FilesBelow("src/" + layer)) {
      for (const std::string& header : IncludesOf(file)) {
        const std::string top = header.substr(0, header.find('/'));
        EXPECT_TRUE(!kRank.contains(top) || allowed.contains(top))
            << Shown(file) << " includes " << header << ", but vukro_" << layer
            << " does not stand on the " << top << " layer";
        EXPECT_EQ(header.find(".."), std::string::npos)
            << Shown(file) << " includes " << header << ", a path out of its folder";
      }
    }
  }
}

/// A header of one system: POSIX's, Linux's or Windows'.
bool IsSystemHeader(const std::string& header) {
  static const std::regex system(
      R"(^(unistd\.h|fcntl\.h|csignal|signal\.h|dirent\.h|termios\.h|poll\.h|io\.h|windows\.h|)"
      R"(winioctl\.h|sddl\.h|aclapi\.h|sys/.*|linux/.*)$)");
  return std::regex_match(header, system);
}

bool IsTwin(const std::string& header) {
  return header.find("/linux/") != header.npos || header.find("/posix/") != header.npos ||
         header.find("/win32/") != header.npos;
}

/// A header of the Linux and POSIX twins, which a Windows twin must not use.
bool IsLinuxOrPosix(const std::string& header) {
  return header.find("/linux/") != header.npos || header.find("/posix/") != header.npos ||
         header == "unistd.h";
}

TEST(Layering, EachSystemStaysInItsTwins) {
  const struct {
    const char* folder;
    const char* what;
    bool (*forbidden)(const std::string& header);
  } rules[] = {
      {"src/run", "a system's twin or a system header",
       [](const std::string& h) { return IsTwin(h) || IsSystemHeader(h); }},
      {"src/list", "a system's twin", IsTwin},
      {"src/screen", "a system's twin", IsTwin},
      // sys/types.h, for off_t, is the one such header both systems have.
      {"src/platform", "a system's twin or a system header",
       [](const std::string& h) { return IsTwin(h) || (IsSystemHeader(h) && h != "sys/types.h"); }},
      {"src/platform/linux", "the other system's twin",
       [](const std::string& h) { return h.find("/win32/") != h.npos || h == "windows.h"; }},
      {"src/screen/posix", "the other system's twin",
       [](const std::string& h) { return h.find("/win32/") != h.npos || h == "windows.h"; }},
      {"src/platform/win32", "the other system's twin", IsLinuxOrPosix},
      {"src/screen/win32", "the other system's twin", IsLinuxOrPosix},
  };
  for (const auto& rule : rules) {
    for (const fs::path& file : FilesIn(rule.folder)) {
      for (const std::string& header : IncludesOf(file)) {
        EXPECT_FALSE(rule.forbidden(header))
            << Shown(file) << " includes " << header << ", " << rule.what;
      }
    }
  }
}

}  // namespace
}  // namespace vukro
