/*
 * Keeps the table of system calls in two copies: a constant one of the real functions, and the
 * mutable `sys`, which starts equal to it. Calls that are variadic or need fixed arguments go
 * through small wrappers, so that each fits a plain function pointer. Replacing an entry of `sys`
 * leaves the constant copy intact, so a replacement can still call the real function.
 */
#include "platform/linux/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vukro {
namespace {

// Fixed signatures around the calls that take variable arguments.
int OpenAt(int dirFd, const char* name, int flags, mode_t mode) {
  // The kernel ignores `mode` unless the flags can create a file, so other callers pass 0.
  return ::openat(dirFd, name, flags, mode);
}
int FcntlLock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
int FcntlInt(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int Ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
int StatxOfFile(int fd, unsigned int mask, struct statx* info) {
  return ::statx(fd, "", AT_EMPTY_PATH, mask, info);
}
int OpenAt2(int dirFd, const char* path, struct open_how* how, std::size_t size) {
  // syscall() returns a long, but a descriptor or -1 fits an int, and errno is set as usual.
  return static_cast<int>(::syscall(SYS_openat2, dirFd, path, how, size));
}

// Entries must keep the order of the struct's fields; one left out would be a null pointer.
constexpr SystemCalls kReal{
    .openat = OpenAt,
    .close = ::close,
    .fstat = ::fstat,
    .fstatat = ::fstatat,
    .fstatfs = ::fstatfs,
    .read = ::read,
    .pread = ::pread,
    .write = ::write,
    .pwrite = ::pwrite,
    .ftruncate = ::ftruncate,
    .fsync = ::fsync,
    .flock = ::flock,
    .fcntlLock = FcntlLock,
    .fcntlInt = FcntlInt,
    .ioctl = Ioctl,
    .readlinkat = ::readlinkat,
    .renameat = ::renameat,
    .linkat = ::linkat,
    .unlinkat = ::unlinkat,
    .fchown = ::fchown,
    .fchmod = ::fchmod,
    .fsetxattr = ::fsetxattr,
    .faccessat = ::faccessat,
    .statxOfFile = StatxOfFile,
    .geteuid = ::geteuid,
    .nameToHandleAt = ::name_to_handle_at,
    .openByHandleAt = ::open_by_handle_at,
    .fgetxattr = ::fgetxattr,
    .fremovexattr = ::fremovexattr,
    .flistxattr = ::flistxattr,
    .fdopendir = ::fdopendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .lseek = ::lseek,
    .getrandom = ::getrandom,
    .getpwuid_r = ::getpwuid_r,
    .mkdir = ::mkdir,
    .openat2 = OpenAt2,
    .getcwd = ::getcwd,
};

}  // namespace

// Copied from a constant, so it is filled before any dynamic initialiser runs.
SystemCalls sys = kReal;

const SystemCalls& RealSystemCalls() { return kReal; }

}  // namespace vukro
