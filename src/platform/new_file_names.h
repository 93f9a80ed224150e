#pragma once

#include <string>
#include <string_view>

namespace vukro {

/// A short part of a file name that stands for the list's name, however
/// long that is: 16 hexadecimal digits.
std::string NameStamp(std::string_view listName);

/// The beginning of every name the new list of `listName` has while it is
/// written: ".vukro-<stamp>-".
std::string NewFilePrefix(std::string_view listName);

/// The name of the new list of `listName` for process `pid`: the prefix and
/// the process number, then, from the second attempt on, "-" and the
/// attempt's number.
std::string NewFileName(std::string_view listName, long pid, int attempt);

/// The name under which a complete new list is kept while it is copied over
/// the list in place: "vukro.<stamp>.<pid>.neu", with ".<attempt>" before
/// ".neu" from the second attempt on.
std::string KeptCopyName(std::string_view listName, long pid, int attempt);

/// True when `name` is a kept copy's name for `listName`.
bool IsKeptCopyName(std::string_view name, std::string_view listName);

/// `name` in `directory` as a path, as messages show it, joined by this
/// system's separator: the name alone for the working directory.
std::string PathInDirectory(const std::string& directory, const std::string& name);

}  // namespace vukro
