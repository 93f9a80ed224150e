#pragma once

#include <sys/types.h>

namespace vukro {

/// True for a directory that others than this user and root may change:
/// group or others may write to it (an ACL's mask shows in the group bits),
/// or it belongs to someone else.
bool IsSharedDirectory(mode_t mode, uid_t owner);

}  // namespace vukro
