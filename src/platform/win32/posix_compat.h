#pragma once

// The few POSIX names that the program's shared files use and mingw-w64 does
// not give. Every file of the Windows build sees this header first.

#include <errno.h>
#include <signal.h>
#include <sys/types.h>

/// Relative names resolve against the current directory.
#ifndef AT_FDCWD
#define AT_FDCWD (-100)
#endif

#ifndef SIGPIPE
#define SIGPIPE 13  // Windows has none; a write to a closed pipe fails instead
#endif
#ifndef SIGHUP
#define SIGHUP 1
#endif
#ifndef SIGQUIT
#define SIGQUIT 3
#endif

#ifndef EDQUOT
#define EDQUOT 122
#endif

typedef int uid_t;
typedef int gid_t;
#ifndef _POSIX
typedef _sigset_t sigset_t;
#endif

#ifndef F_DUPFD_CLOEXEC
#define F_DUPFD_CLOEXEC 1030
#endif

#ifdef __cplusplus
extern "C" {
#endif

/// F_DUPFD_CLOEXEC only: a new descriptor of the same file (Windows hands
/// no descriptor to the programs it starts, so there is nothing to close).
int fcntl(int fd, int command, ...);

#ifdef __cplusplus
}
#endif
