/*
 * Tells shared directories by write bits and owner alone, so a sticky 1777 counts too.
 */
#include "platform/linux/shared_directory.h"

#include <sys/stat.h>

#include "platform/linux/system_calls.h"

namespace vukro {

bool IsSharedDirectory(mode_t mode, uid_t owner) {
  return (mode & (S_IWGRP | S_IWOTH)) != 0 || (owner != sys.geteuid() && owner != 0);
}

}  // namespace vukro
