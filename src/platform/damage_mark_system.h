#pragma once

// The calls of the damage mark that each system makes in its own way
// (linux/ and win32/damage_mark.cc): where this user's records live by
// default, how that private directory is opened, and the attribute on the
// list. What a mark holds, and when it counts, is the
// same everywhere (damage_mark.cc).

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file.h"

namespace vukro {

/// Where this user's records live unless a test says otherwise: a full
/// path, or empty where this user has no such place.
std::string DefaultRecordDirectory();

/// The error of a user who has no place for records.
std::error_code NoRecordDirectoryError();

/// Opens `path` as this user's private directory of marks, creating it (and
/// the directories above it that this user keeps) where `create` says;
/// closed, with the system's error in `error`, where it cannot, or where
/// anybody but this user could change it.
File OpenPrivateDirectory(const std::string& path, bool create, std::error_code& error);

/// Gives `list` the attribute that holds `id`, on the disk before it
/// returns. The system's error, std::errc::not_supported where the file
/// system takes no attributes, or none.
std::error_code SetListAttribute(const File& list, std::string_view id);
/// The id in `list`'s attribute; nothing where it has none.
std::optional<std::string> ListAttribute(const File& list);
/// Removes `list`'s attribute and syncs the list; false where the list keeps
/// an attribute it has.
bool RemoveListAttribute(const File& list);

}  // namespace vukro
