#pragma once

// The per-system half of WalkPath (posix/ and win32/path_walk.cc): the
// directory a walk stands in, and this system's calls on the names in it.
// The walk itself, its steps, the counting of links and the rules of the
// last name are the same everywhere (path_walk.cc).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/files.h"
#include "platform/path_walk.h"

namespace vukro {

/// The error codes of a walk's own refusals, in this system's words.
struct WalkErrors {
  int notFound;      ///< the path is empty, or leads nowhere
  int isDirectory;   ///< the path ends in "." or ".."
  int tooManyLinks;  ///< more links than a walk follows
  int exists;        ///< a file that would be created through a link of a shared directory
  int replaced;      ///< the last name led to another file once opened
  int foreignLink;   ///< a link that the rules do not follow
};
extern const WalkErrors kWalkErrors;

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
  int error = 0;
};

/// How a link is followed, by the rules of the directory it stands in.
struct LinkFollowing {
  enum Kind {
    kTarget,    ///< by the walk, to `target`
    kBySystem,  ///< by the system, which alone can follow it
    kForeign,   ///< not at all: its owner is not trusted there
    kFailed,    ///< reading it failed with `error`
  } kind = kFailed;
  std::string target;
  /// With kTarget: what the link finally leads to must pass this check,
  /// once the walk has reached it. Empty for no check.
  std::function<bool(const File& reached)> reachedCheck;
  int error = 0;
};

/// The directory a walk stands in, held so that nobody can move the walk
/// meanwhile, and this system's calls on the names in it.
class WalkDirectory {
 public:
  WalkDirectory();
  ~WalkDirectory();
  WalkDirectory(const WalkDirectory&) = delete;
  WalkDirectory& operator=(const WalkDirectory&) = delete;

  /// Readies a walk of `path` from `startDirFd` and gives its steps. False,
  /// with `walk` filled in, when the walk ends here: it failed, or the path
  /// names a device that the system opens as it is (Windows' NUL or CON).
  bool Begin(int startDirFd, std::string_view path, const FinalOpening& final, PathWalk& walk,
             PathSteps& steps);
  /// The steps of a link's target.
  PathSteps Split(std::string_view path) const;
  /// Goes to the root `root`; 0 or the system's error code.
  int EnterRoot(const std::string& root);
  /// Goes into the directory `name` ("." and ".." too); with `follow`, the
  /// system follows a link there. 0 or the system's error code.
  int Enter(const std::string& name, bool follow);
  /// Looks at `name`, a link as the link.
  NameLook Look(const std::string& name);
  /// The file that the last Look found.
  std::optional<FileId> LookedId() const;
  /// How to follow the link `name` that the last Look found, by the rules
  /// of a directory that others may change (`shared`) or not.
  LinkFollowing FollowLink(const std::string& name, bool shared);
  /// True when others than this user may create or remove names here.
  bool Shared();
  /// Creates `name` and opens it as `final` says: only a new file when
  /// `exclusive`, and never through a link. `created` is false when an
  /// existing file was opened after all. 0 or the system's error code.
  int Create(const std::string& name, const FinalOpening& final, bool exclusive, File& file,
             bool& created);
  /// Opens the existing `name` for `access` as `final` says, a link as the
  /// link unless the system is to `follow` it. 0 or the system's error code.
  int Open(const std::string& name, FileAccess access, const FinalOpening& final, bool follow,
           File& file);
  /// True when an opening for writing failed with `error` because writing
  /// is refused, as reading may not be.
  bool RefusesWriting(int error) const;
  /// The directory, as it is held.
  const File& directory() const;
  /// The directory as a path for messages, at the end of a walk of `path`.
  std::string DirectoryPath(std::string_view path) const;
  /// Gives up the directory to the caller.
  File TakeDirectory();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vukro
