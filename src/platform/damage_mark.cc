// The mark of a list being copied over in place, the same on every system:
// a record in this user's private directory, keyed by the list's device and
// inode and by a short id, and the id in an attribute on the list itself.
#include "platform/damage_mark.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/atomic_replace_system.h"
#include "platform/damage_mark_system.h"
#include "platform/files.h"
#include "platform/files_system.h"
#include "platform/io_error.h"
#include "platform/path_walk.h"
#include "platform/system_error.h"

namespace vukro {
namespace {

// A record holds a path and a line end, then, where the list took the
// attribute too, a line that says so.
constexpr std::size_t kMaxRecordSize = 64 * 1024;
constexpr std::string_view kWithAttribute = "attribute";

/// The beginning of the name of every record of the file `id`.
std::string RecordPrefix(const FileId& id) {
  char text[48];
  std::snprintf(text, sizeof text, "%016llx-%016llx-", static_cast<unsigned long long>(id.device),
                static_cast<unsigned long long>(id.inode));
  return text;
}

/// A new id: 16 hexadecimal digits, well within the 64 bytes a full file
/// system still takes as an attribute's value.
std::string NewMarkId() {
  std::random_device random;
  const std::uint64_t value = (std::uint64_t{random()} << 32) | random();
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Where a test keeps the records instead of this user's own directory.
std::string gRecordDirectoryOverride;

/// Opens this user's private directory of marks, creating it where
/// `create` says; closed, with the system's error, where it cannot.
File OpenRecordDirectory(bool create, std::error_code& error) {
  const std::string path = RecordDirectoryPath();
  if (path.empty()) {
    error = NoRecordDirectoryError();
    return File();
  }
  return OpenPrivateDirectory(path, create, error);
}

/// The id part of the record `name`.
std::string IdOfRecord(const std::string& name) { return name.substr(name.rfind('-') + 1); }

/// What a record holds.
struct Record {
  std::string keptPath;
  /// The list was given the attribute too.
  bool withAttribute = false;
};

/// The record `name` in `directory`.
std::optional<Record> ReadRecord(const File& directory, const std::string& name) {
  PathWalk walk = WalkPath(directory.fd(), name, {.access = FileAccess::kRead});
  if (!walk.file.is_open()) return std::nullopt;
  std::vector<char> text(kMaxRecordSize);
  try {
    const std::size_t size = walk.file.ReadAt(text.data(), text.size(), 0);
    const std::string_view whole(text.data(), size);
    const std::size_t end = whole.find('\n');
    Record record;
    record.keptPath = whole.substr(0, end);
    record.withAttribute =
        end != std::string_view::npos && whole.substr(end + 1).starts_with(kWithAttribute);
    return record;
  } catch (const IoError&) {
    return std::nullopt;
  }
}

/// Removes every record of `id` from `directory`.
void RemoveRecords(const File& directory, const std::string& id) {
  const std::string tail = "-" + id;
  for (const std::string& name :
       NamesIn(directory.fd(), [&](std::string_view entry) { return entry.ends_with(tail); })) {
    const File record = OpenToLook(directory.fd(), name, /*forRemoval=*/true);
    if (record.is_open()) (void)RemoveHeldFile(directory.fd(), name, record);
  }
}

}  // namespace

std::string RecordDirectoryPath() {
  return gRecordDirectoryOverride.empty() ? DefaultRecordDirectory() : gRecordDirectoryOverride;
}

std::string UseRecordDirectory(std::string path) {
  return std::exchange(gRecordDirectoryOverride, std::move(path));
}

std::optional<DamageMark> FindDamageMark(const File& list) {
  const auto listId = IdOf(list);
  if (!listId) return std::nullopt;
  const auto attribute = ListAttribute(list);
  std::error_code error;
  const File directory = OpenRecordDirectory(/*create=*/false, error);
  if (directory.is_open()) {
    // By the list's identity, or by the attribute's id where the list moved
    // to another device number since.
    const std::string prefix = RecordPrefix(*listId);
    const std::string tail = attribute ? "-" + *attribute : std::string();
    for (const std::string& name : NamesIn(directory.fd(), [&](std::string_view entry) {
           return entry.starts_with(prefix) || (!tail.empty() && entry.ends_with(tail));
         })) {
      const auto record = ReadRecord(directory, name);
      if (!record) continue;
      const std::string id = IdOfRecord(name);
      // A list that took the attribute keeps it until the copy is whole: a
      // record without it on the list is of a file gone since, whose device
      // and inode numbers this one has now.
      if (record->withAttribute && attribute != id) {
        RemoveRecords(directory, id);
        continue;
      }
      return DamageMark{id, record->keptPath};
    }
  }
  if (attribute) return DamageMark{*attribute, {}};
  return std::nullopt;
}

std::error_code SetDamageMark(const File& list, const std::string& keptPath, DamageMark& mark) {
  const auto listId = IdOf(list);
  if (!listId) return LastSystemError();
  mark = DamageMark{NewMarkId(), keptPath};
  std::error_code error;
  const File directory = OpenRecordDirectory(/*create=*/true, error);
  if (!directory.is_open()) return error;
  const std::string name = RecordPrefix(*listId) + mark.id;
  PathWalk walk = WalkPath(directory.fd(), name, {.access = FileAccess::kWrite, .create = true});
  if (!walk.file.is_open()) return walk.error;
  // The record first, then the attribute, then the record again to say the
  // list took it: cut short anywhere, the mark errs on the side of a
  // damaged list. Only a record that says so is told from one of a file
  // gone since by the attribute.
  const auto write = [&](bool withAttribute) {
    std::string text = keptPath + "\n";
    if (withAttribute) (text += kWithAttribute) += '\n';
    walk.file.Resize(0);
    walk.file.WriteAt(text.data(), text.size(), 0);
    walk.file.Sync();
  };
  try {
    write(false);
    if (const std::error_code unsynced = SyncDirectory(directory.fd())) {
      (void)RemoveIfStillLeadsTo(directory.fd(), name.c_str(), walk.file);
      return unsynced;
    }
    const std::error_code refused = SetListAttribute(list, mark.id);
    if (!refused) write(true);
    if (refused && refused != std::errc::not_supported) {
      (void)RemoveIfStillLeadsTo(directory.fd(), name.c_str(), walk.file);
      return refused;
    }
  } catch (const IoError& failure) {
    (void)RemoveIfStillLeadsTo(directory.fd(), name.c_str(), walk.file);
    // A write that took nothing has no system error: a full disk's.
    return failure.code() ? failure.code() : SystemErrorFor(std::errc::no_space_on_device);
  }
  return {};
}

void ClearDamageMark(const File& list, const DamageMark& mark) {
  // A list that keeps its attribute keeps its records too, which name the
  // kept copy: once that is gone, the next run clears the mark. An
  // attribute without its record would keep the list refused for good.
  if (!RemoveListAttribute(list)) return;
  std::error_code error;
  const File directory = OpenRecordDirectory(/*create=*/false, error);
  if (!directory.is_open()) return;
  RemoveRecords(directory, mark.id);
  // The list is whole; a record that comes back after a crash names a kept
  // copy that is gone by then, and is cleared by the next run.
  (void)SyncDirectory(directory.fd());
}

}  // namespace vukro
