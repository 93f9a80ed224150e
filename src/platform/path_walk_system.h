#pragma once

// What WalkPath asks of its system, and nothing more: one interface, which
// each system's twin implements (linux/ and win32/path_walk.cc) and a test
// implements in memory. The walk itself, its steps, the counting of links
// and the rules of the last name are the same everywhere (path_walk.cc).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/files.h"
#include "platform/path_walk.h"

namespace vukro {

/// The errors of a walk's own refusals, in this system's words.
struct WalkErrors {
  std::error_code notFound;      ///< the path is empty, or leads nowhere
  std::error_code isDirectory;   ///< the path ends in "." or ".."
  std::error_code tooManyLinks;  ///< more links than a walk follows
  std::error_code replaced;      ///< the last name led to another file once opened
  std::error_code refused;       ///< a name the rules refuse (WalkRefusal tells which rule)
};

/// A path as a walk takes it: the root it starts again from (empty for a
/// relative path), then its names in order.
struct PathSteps {
  std::string root;
  std::vector<std::string> names;
};

/// What a name in the walk's directory is, looked at as itself.
struct NameLook {
  bool exists = false;
  /// A symbolic link, a junction or another name for something elsewhere.
  bool link = false;
  /// There is no such name (so that it may be created).
  bool missing = false;
  /// Why it could not be looked at.
  std::error_code error;
};

/// How a link in a directory that is not shared is followed.
struct LinkFollowing {
  enum Kind {
    kTarget,        ///< by the walk, to `target`
    kBySystem,      ///< by the system, which alone can follow it (this process's own)
    kOtherProcess,  ///< not at all: one of the kernel's links into another process
    kFailed,        ///< reading it failed with `error`
  } kind = kFailed;
  std::string target;
  std::error_code error;
};

/// What the last name leads to, judged before anything opens it.
struct TargetLook {
  /// Why it could not be looked at; none when it was.
  std::error_code error;
  /// A regular file (no directory, device, FIFO or socket).
  bool regular = false;
  /// It has no other name.
  bool oneName = false;
  /// Someone who may change the directory cannot have moved it there: it
  /// belongs to this user or to the directory's owner, or the directory's
  /// group may write it (POSIX); it belongs to this user, or to the
  /// Administrators for an elevated run (Windows).
  bool trusted = false;
};

/// The directory a walk stands in, held so that nobody can move the walk
/// meanwhile, and the system's calls on the names in it: one walk's worth.
class WalkSystem {
 public:
  virtual ~WalkSystem() = default;

  /// The errors of the walk's own refusals, in this system's words.
  virtual const WalkErrors& Errors() const = 0;
  /// Readies a walk of `path` from `startDirFd` and gives its steps. False,
  /// with `walk` filled in, when the walk ends here: it failed, or the path
  /// names a device that the system opens as it is (Windows' NUL or CON).
  virtual bool Begin(int startDirFd, std::string_view path, const FinalOpening& final,
                     PathWalk& walk, PathSteps& steps) = 0;
  /// The steps of a link's target.
  virtual PathSteps Split(std::string_view path) const = 0;
  /// Goes to the root `root`; the system's error, or none.
  virtual std::error_code EnterRoot(const std::string& root) = 0;
  /// Goes into the directory `name` ("." and ".." too); with `follow`, the
  /// system follows a link there. The system's error, or none.
  virtual std::error_code Enter(const std::string& name, bool follow) = 0;
  /// Looks at `name`, a link as the link.
  virtual NameLook Look(const std::string& name) = 0;
  /// The file that the last Look, or LookAtTarget, found.
  virtual std::optional<FileId> LookedId() const = 0;
  /// How to follow the link `name` that the last Look found, in a directory
  /// that is not shared: its target is read from the link that was looked
  /// at, never by a second look at its name.
  virtual LinkFollowing FollowLink(const std::string& name) = 0;
  /// True when others than this user may create or remove names here.
  virtual bool Shared() = 0;
  /// True when the directory lies on a kernel file system (proc, sysfs and
  /// the like), where opening or creating a file changes the system.
  virtual bool OnKernelFileSystem() = 0;
  /// Creates `name` as a new file (never through a link, never an existing
  /// one) and opens it as `final` says. The system's error (an existing
  /// name's is std::errc::file_exists), or none.
  virtual std::error_code Create(const std::string& name, const FinalOpening& final,
                                 File& file) = 0;
  /// Looks at what the last name leads to: what the last Look found, or,
  /// where the system is to `follow` the link `name`, what it leads to. That
  /// file is the one OpenTarget opens.
  virtual TargetLook LookAtTarget(const std::string& name, bool follow) = 0;
  /// Opens for `access` the file LookAtTarget looked at, as `final` says,
  /// without looking its name up again where the system allows. The
  /// system's error, or none.
  virtual std::error_code OpenTarget(FileAccess access, const FinalOpening& final, File& file) = 0;
  /// The file an opening (OpenTarget) reached.
  virtual std::optional<FileId> OpenedId(const File& file) const = 0;
  /// True when an opening for writing failed with `error` because writing
  /// is refused, as reading may not be.
  virtual bool RefusesWriting(std::error_code error) const = 0;
  /// The directory as a path for messages, at the end of a walk of `path`.
  virtual std::string DirectoryPath(std::string_view path) const = 0;
  /// Gives up the directory to the caller.
  virtual File TakeDirectory() = 0;
};

/// Follows `path` from `startDirFd` as WalkPath does, asking `system`.
PathWalk WalkPathWith(WalkSystem& system, int startDirFd, std::string_view path,
                      const FinalOpening& final);

/// This system's walk (linux/ and win32/path_walk.cc).
class WalkDirectory final : public WalkSystem {
 public:
  WalkDirectory();
  ~WalkDirectory() override;
  WalkDirectory(const WalkDirectory&) = delete;
  WalkDirectory& operator=(const WalkDirectory&) = delete;

  const WalkErrors& Errors() const override;
  bool Begin(int startDirFd, std::string_view path, const FinalOpening& final, PathWalk& walk,
             PathSteps& steps) override;
  PathSteps Split(std::string_view path) const override;
  std::error_code EnterRoot(const std::string& root) override;
  std::error_code Enter(const std::string& name, bool follow) override;
  NameLook Look(const std::string& name) override;
  std::optional<FileId> LookedId() const override;
  LinkFollowing FollowLink(const std::string& name) override;
  bool Shared() override;
  bool OnKernelFileSystem() override;
  std::error_code Create(const std::string& name, const FinalOpening& final, File& file) override;
  TargetLook LookAtTarget(const std::string& name, bool follow) override;
  std::error_code OpenTarget(FileAccess access, const FinalOpening& final, File& file) override;
  std::optional<FileId> OpenedId(const File& file) const override;
  bool RefusesWriting(std::error_code error) const override;
  std::string DirectoryPath(std::string_view path) const override;
  File TakeDirectory() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vukro
