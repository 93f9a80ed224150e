#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstddef>
#include <tuple>

#include "platform/call_table.h"

struct file_handle;
struct flock;
struct open_how;
struct passwd;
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
  ssize_t (*flistxattr)(int fd, char* names, std::size_t size);
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* dir);
  int (*closedir)(DIR* dir);
  off_t (*lseek)(int fd, off_t offset, int whence);
  ssize_t (*getrandom)(void* data, std::size_t size, unsigned int flags);
  int (*getpwuid_r)(uid_t user, struct passwd* entry, char* buffer, std::size_t size,
                    struct passwd** found);
  int (*mkdir)(const char* path, mode_t mode);
  /// openat2 (by syscall: the C library may lack it); -1 with ENOSYS where
  /// the kernel is too old.
  int (*openat2)(int dirFd, const char* path, struct open_how* how, std::size_t size);
  char* (*getcwd)(char* path, std::size_t size);
};

#define VUKRO_CALL(name, ...) \
  CallEntry { #name, &SystemCalls::name __VA_OPT__(, ) __VA_ARGS__ }
/// Every entry of SystemCalls by its name, for a test that fails each call
/// in turn.
inline constexpr std::tuple kSystemCallEntries{
    VUKRO_CALL(openat),
    VUKRO_CALL(close),
    VUKRO_CALL(fstat),
    VUKRO_CALL(fstatat),
    VUKRO_CALL(fstatfs),
    VUKRO_CALL(read),
    VUKRO_CALL(pread),
    VUKRO_CALL(write),
    VUKRO_CALL(pwrite),
    VUKRO_CALL(ftruncate),
    VUKRO_CALL(fsync),
    VUKRO_CALL(flock),
    VUKRO_CALL(fcntlLock),
    VUKRO_CALL(fcntlInt),
    VUKRO_CALL(ioctl),
    VUKRO_CALL(readlinkat),
    VUKRO_CALL(renameat),
    VUKRO_CALL(linkat),
    VUKRO_CALL(unlinkat),
    VUKRO_CALL(fchown),
    VUKRO_CALL(fchmod),
    VUKRO_CALL(fsetxattr),
    VUKRO_CALL(faccessat),
    VUKRO_CALL(statxOfFile),
    VUKRO_CALL(geteuid, CallFailing::kNever),
    VUKRO_CALL(nameToHandleAt),
    VUKRO_CALL(openByHandleAt),
    VUKRO_CALL(fgetxattr),
    VUKRO_CALL(fremovexattr),
    VUKRO_CALL(flistxattr),
    VUKRO_CALL(fdopendir),
    VUKRO_CALL(readdir),
    VUKRO_CALL(closedir),
    VUKRO_CALL(lseek),
    VUKRO_CALL(getrandom),
    VUKRO_CALL(getpwuid_r, CallFailing::kByErrorResult),
    VUKRO_CALL(mkdir),
    VUKRO_CALL(openat2),
    VUKRO_CALL(getcwd),
};
#undef VUKRO_CALL
static_assert(NamesEveryCall<SystemCalls, decltype(kSystemCallEntries)>());

/// The calls in force (the system's own unless a test replaced some), the
/// system's own for a test to call on, and a test's override of `sys`.
extern SystemCalls sys;
const SystemCalls& RealSystemCalls();
using SystemCallOverride = CallTableOverride<SystemCalls, sys>;

}  // namespace vukro
