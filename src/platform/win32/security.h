#pragma once

#include <windows.h>

namespace vukro {

/// True for the accounts whose files and links the program trusts as its
/// own: this user, the Administrators (who own what an elevated run makes)
/// and the system (which, like root, may do anything anyway).
bool IsTrustedAccount(PSID sid);

/// True when the file or directory `handle` (opened with READ_CONTROL)
/// belongs to a trusted account; false when it cannot be told.
bool OwnedByTrustedAccount(HANDLE handle);

/// True when others than the trusted accounts may create, remove or rename
/// names in the directory `handle` (opened with READ_CONTROL), or may give
/// themselves that right: its DACL grants it to another account, it has no
/// DACL, or it belongs to another account. A directory whose security
/// cannot be read counts as shared.
bool IsSharedDirectory(HANDLE handle);

}  // namespace vukro
