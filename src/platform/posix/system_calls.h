#pragma once

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/call_table.h"

struct file_handle;
struct flock;
struct statx;

namespace vukro {

/// The system calls the file layer makes, one pointer each, so that a test
/// can make any one of them fail, or act at a chosen moment, in-process. Only
/// tests change them (through SystemCallOverride); the program reads them as
/// plain pointers, which is cheap and safe in a signal handler.
struct SystemCalls {
  int (*openat)(int dirFd, const char* name, int flags, mode_t mode);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* info);
  int (*fstatat)(int dirFd, const char* name, struct stat* info, int flags);
  int (*fstatfs)(int fd, struct statfs* info);
  ssize_t (*read)(int fd, void* data, std::size_t size);
  ssize_t (*pread)(int fd, void* data, std::size_t size, off_t offset);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  ssize_t (*pwrite)(int fd, const void* data, std::size_t size, off_t offset);
  int (*ftruncate)(int fd, off_t size);
  int (*fsync)(int fd);
  int (*flock)(int fd, int operation);
  /// fcntl with a lock record: F_OFD_SETLK and the like.
  int (*fcntlLock)(int fd, int command, struct flock* lock);
  /// fcntl with an int argument: F_SETLEASE, F_GETFL, F_SETFL, F_DUPFD_CLOEXEC.
  int (*fcntlInt)(int fd, int command, int argument);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  ssize_t (*readlinkat)(int dirFd, const char* name, char* target, std::size_t size);
  int (*renameat)(int fromDirFd, const char* from, int toDirFd, const char* to);
  int (*linkat)(int fromDirFd, const char* from, int toDirFd, const char* to, int flags);
  int (*unlinkat)(int dirFd, const char* name, int flags);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fchmod)(int fd, mode_t mode);
  int (*fsetxattr)(int fd, const char* name, const void* value, std::size_t size, int flags);
  int (*faccessat)(int dirFd, const char* name, int mode, int flags);
  /// statx of an open file itself (AT_EMPTY_PATH), for its mount.
  int (*statxOfFile)(int fd, unsigned int mask, struct statx* info);
  uid_t (*geteuid)();
  int (*nameToHandleAt)(int dirFd, const char* name, struct file_handle* handle, int* mountId,
                        int flags);
  int (*openByHandleAt)(int mountFd, struct file_handle* handle, int flags);
  ssize_t (*fgetxattr)(int fd, const char* name, void* value, std::size_t size);
  int (*fremovexattr)(int fd, const char* name);
};

/// The calls in force: the system's own unless a test replaced some.
extern SystemCalls sys;

/// The system's own calls, for a test that replaces one to call on.
const SystemCalls& RealSystemCalls();

/// Puts the system's own calls back when it goes: a test's way to replace
/// entries of `sys` for a while.
using SystemCallOverride = CallTableOverride<SystemCalls, sys, RealSystemCalls>;

}  // namespace vukro
