#pragma once

#include <windows.h>

#include <system_error>
#include <vector>

namespace vukro {

/// True for the accounts whose files and links the program trusts as its
/// own: this user, the Administrators (who own what an elevated run makes)
/// and the system (which, like root, may do anything anyway).
bool IsTrustedAccount(PSID sid);

/// True when the file or directory `handle` (opened with READ_CONTROL)
/// belongs to a trusted account; false when it cannot be told.
bool OwnedByTrustedAccount(HANDLE handle);

/// True when the file `handle` (opened with READ_CONTROL) belongs to this
/// process's user, or to the Administrators where this run acts as one of
/// them (an elevated run's new files are theirs); false when it cannot be
/// told. Stricter than OwnedByTrustedAccount: the system's and an
/// administrator's files are not a plain user's own.
bool OwnedByRunningUser(HANDLE handle);

/// True when others than the trusted accounts may create, remove or rename
/// names in the directory `handle` (opened with READ_CONTROL), or may give
/// themselves that right: its DACL grants it to another account, it has no
/// DACL, or it belongs to another account. A directory whose security
/// cannot be read counts as shared.
bool IsSharedDirectory(HANDLE handle);

/// Rules that let this process's user alone at a file: for the files that
/// hold a list's content while a run works, which the directory's own rules
/// might let others read.
class PrivateSecurity {
 public:
  /// With `inheritable`, for a directory: what is made in it gets the same.
  explicit PrivateSecurity(bool inheritable = false);
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  /// For CreateFileW and CreateDirectoryW: a new file or directory gets
  /// these rules, and none of its directory's.
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  /// Gives the open `handle` (opened with WRITE_DAC) these rules instead of
  /// its own. The system's error, or none.
  std::error_code ApplyTo(HANDLE handle);

 private:
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace vukro
