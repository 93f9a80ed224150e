/*
 * Gives fcntl its one supported command by duplicating the descriptor.
 */
#include <fcntl.h>
#include <io.h>

extern "C" int fcntl(int fd, int command, ...) {
  if (command == F_DUPFD_CLOEXEC) return _dup(fd);
  errno = EINVAL;
  return -1;
}
