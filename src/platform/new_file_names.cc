/*
 * Builds the names of the files that stand in for a list while it is replaced, and recognises kept
 * copies among other names. Both prefixes carry a hash of the list's name, so builder and
 * recogniser agree only on the same spelling of it. Nothing here looks at the disk; a caller that
 * finds a name taken passes a higher attempt.
 */
#include "platform/new_file_names.h"

#include <cstdint>
#include <cstdio>

#include "platform/files_system.h"

namespace vukro {
namespace {

constexpr std::string_view kKeptSuffix = ".neu";

/// `head`, the stamp of `listName` and `tail`, joined. (Built by appending:
/// GCC 12 warns falsely of a literal added to a temporary string.)
std::string Stamped(std::string_view head, std::string_view listName, std::string_view tail) {
  std::string name(head);
  name += NameStamp(listName);
  name += tail;
  return name;
}

std::string KeptCopyPrefix(std::string_view listName) { return Stamped("vukro.", listName, "."); }

}  // namespace

std::string NameStamp(std::string_view listName) {
  // FNV-1a: stable from run to run and from system to system.
  std::uint64_t hash = 14695981039346656037ull;
  // Bytes are taken unsigned, so names beyond ASCII hash alike whether char is signed or not; the
  // product wraps modulo 2^64.
  for (unsigned char ch : listName) hash = (hash ^ ch) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string NewFilePrefix(std::string_view listName) { return Stamped(".vukro-", listName, "-"); }

std::string NewFileName(std::string_view listName, long pid, int attempt) {
  std::string name = NewFilePrefix(listName) + std::to_string(pid);
  // Attempts count from 0: for process 812 the second try, attempt 1, ends in "-812-1".
  if (attempt > 0) {
    name += '-';
    name += std::to_string(attempt);
  }
  return name;
}

std::string KeptCopyName(std::string_view listName, long pid, int attempt) {
  std::string name = KeptCopyPrefix(listName) + std::to_string(pid);
  if (attempt > 0) {
    name += '.';
    name += std::to_string(attempt);
  }
  name += kKeptSuffix;
  return name;
}

bool IsKeptCopyName(std::string_view name, std::string_view listName) {
  const std::string prefix = KeptCopyPrefix(listName);
  // The strict comparison demands something between the 23-character prefix and the suffix, and
  // keeps the two from sharing a dot: "vukro.<stamp>.neu" has 26 characters, not over 27, and is
  // rejected. What stands between is not checked to be digits.
  return name.size() > prefix.size() + kKeptSuffix.size() && name.starts_with(prefix) &&
         name.ends_with(kKeptSuffix);
}

std::string PathInDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  std::string path = directory;
  // A root such as "/" already ends in a separator and gets no second one.
  if (kDirectorySeparators.find(path.back()) == std::string_view::npos) {
    path += kDirectorySeparators.front();
  }
  path += name;
  return path;
}

}  // namespace vukro
