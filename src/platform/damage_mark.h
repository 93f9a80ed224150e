#pragma once

#include <optional>
#include <string>
#include <system_error>

#include "platform/file.h"

namespace vukro {

/// What a copy over the list in place leaves on the list until the copy is
/// whole and on the disk, so that every later run on that list, started
/// from any directory, knows the list may be damaged and where the complete
/// new list was kept.
struct DamageMark {
  /// A short id: the value of the list's attribute, and part of the
  /// record's name.
  std::string id;
  /// The kept copy's full path; empty where only the attribute was found.
  std::string keptPath;
};

/// The mark that a copy in place left on `list`: found by the list's own
/// attribute, or by its device and inode among this user's records.
std::optional<DamageMark> FindDamageMark(const File& list);

/// Marks `list` as being copied over, with the complete new list kept at
/// `keptPath` (a full path): a record in this user's private directory and,
/// where the file system takes one, an attribute on the list; both on the
/// disk before it returns. The system's error when no mark could be made
/// (the copy must not begin then), else none.
std::error_code SetDamageMark(const File& list, const std::string& keptPath, DamageMark& mark);

/// Takes `mark` off `list` again, once the list is whole and synced; a
/// part that cannot be removed is left (the next run finds the kept copy
/// gone and clears it).
void ClearDamageMark(const File& list, const DamageMark& mark);

/// Where this user's marks are kept (for messages); empty where there is no
/// such place.
std::string RecordDirectoryPath();

/// Keeps the records in `path` from now on instead of this user's own
/// directory (for tests; empty for this user's own again).
std::string UseRecordDirectory(std::string path);

}  // namespace vukro
