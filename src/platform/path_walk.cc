// The walk of a path, the same on every system: one name at a time, held
// as it is looked at; links counted and followed only where nobody else can
// have put them; the last name judged, then that very file opened.
#include "platform/path_walk.h"

#include <utility>
#include <vector>

#include "platform/path_walk_system.h"

namespace vukro {
namespace {

constexpr int kMaxLinks = 40;
// A new name that somebody made between the look and the creation is
// looked at anew this often.
constexpr int kCreateAttempts = 3;

/// One thing left to do in a walk.
struct Step {
  enum Kind {
    kName,  ///< go into, or open, `text`
    kRoot,  ///< start again at the root `text` (an absolute path)
  } kind;
  std::string text;
};

/// Pushes `path`'s steps, last first, so that they are taken from the back;
/// counts its names.
void Push(std::vector<Step>& steps, int& names, PathSteps path) {
  for (auto name = path.names.rbegin(); name != path.names.rend(); ++name) {
    steps.push_back({Step::kName, std::move(*name)});
    ++names;
  }
  if (!path.root.empty()) steps.push_back({Step::kRoot, std::move(path.root)});
}

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

/// The rule that refuses the file `target` as the last name, or kNone.
WalkRefusal RefusalOf(const TargetLook& target, const FinalOpening& final, bool shared,
                      bool bySystem) {
  // A device is opened only where nobody else can have put it there.
  if (!target.regular && !(final.devices && (bySystem || !shared))) {
    return WalkRefusal::kNotRegular;
  }
  if (!shared || final.access == FileAccess::kRead) return WalkRefusal::kNone;
  if (!target.oneName) return WalkRefusal::kHardLinks;
  if (!target.trusted) return WalkRefusal::kUntrustedFile;
  return WalkRefusal::kNone;
}

}  // namespace

PathWalk WalkPath(int startDirFd, std::string_view path, const FinalOpening& final) {
  WalkDirectory directory;
  return WalkPathWith(directory, startDirFd, path, final);
}

PathWalk WalkPathWith(WalkSystem& directory, int startDirFd, std::string_view path,
                      const FinalOpening& final) {
  const WalkErrors& errors = directory.Errors();
  PathWalk walk;
  const auto fail = [&walk](std::error_code error) {
    walk.file = File();
    walk.error = error;
    return std::move(walk);
  };
  const auto refuse = [&](WalkRefusal why) {
    walk.refusal = why;
    return fail(errors.refused);
  };
  if (path.empty()) return fail(errors.notFound);

  PathSteps start;
  if (!directory.Begin(startDirFd, path, final, walk, start)) return walk;
  std::vector<Step> steps;
  int names = 0;  // kName steps still to take
  int links = 0;
  int createAttempts = 0;
  Push(steps, names, std::move(start));

  while (!steps.empty()) {
    Step step = std::move(steps.back());
    steps.pop_back();
    if (step.kind == Step::kRoot) {
      if (const std::error_code error = directory.EnterRoot(step.text)) return fail(error);
      continue;
    }

    const bool last = --names == 0;
    if (IsDots(step.text)) {
      if (last) return fail(errors.isDirectory);
      if (const std::error_code error = directory.Enter(step.text, false)) return fail(error);
      continue;
    }

    const NameLook look = directory.Look(step.text);
    if (!look.exists && (!look.missing || !last || !final.create)) return fail(look.error);

    bool followBySystem = false;
    if (look.link) {
      if (++links > kMaxLinks) return fail(errors.tooManyLinks);
      // Whoever may rename names here may have put the link here, or
      // swapped it for another, whoever it belongs to now.
      if (directory.Shared()) return refuse(WalkRefusal::kSharedLink);
      LinkFollowing following = directory.FollowLink(step.text);
      if (following.kind == LinkFollowing::kOtherProcess) {
        return refuse(WalkRefusal::kOtherProcessLink);
      }
      if (following.kind == LinkFollowing::kFailed) return fail(following.error);
      if (following.kind == LinkFollowing::kTarget) {
        Push(steps, names, directory.Split(following.target));
        continue;
      }
      followBySystem = true;
    }

    if (!last) {
      if (const std::error_code error = directory.Enter(step.text, followBySystem)) {
        return fail(error);
      }
      continue;
    }

    // The last name: judged as what it is, then that very file opened.
    walk.directoryShared = directory.Shared();
    walk.name = step.text;
    if (!followBySystem && directory.OnKernelFileSystem()) {
      return refuse(WalkRefusal::kPseudoFile);
    }
    if (!look.exists) {
      const std::error_code error = directory.Create(step.text, final, walk.file);
      if (error == std::errc::file_exists && ++createAttempts < kCreateAttempts) {
        // Made by somebody else meanwhile: judged like any existing file.
        steps.push_back({Step::kName, std::move(step.text)});
        ++names;
        continue;
      }
      if (error) return fail(error);
      walk.created = true;
      continue;
    }
    const TargetLook target = directory.LookAtTarget(step.text, followBySystem);
    if (target.error) return fail(target.error);
    if (const WalkRefusal why = RefusalOf(target, final, walk.directoryShared, followBySystem);
        why != WalkRefusal::kNone) {
      return refuse(why);
    }
    std::error_code error = directory.OpenTarget(final.access, final, walk.file);
    if (error && final.readOnlyFallback && directory.RefusesWriting(error)) {
      walk.writeError = error;
      error = directory.OpenTarget(FileAccess::kRead, final, walk.file);
    }
    if (error) {
      walk.directory = directory.TakeDirectory();
      return fail(error);
    }
    // Where the system made the opening look the name up again: the file
    // it reached must be the one that was judged.
    if (directory.OpenedId(walk.file) != directory.LookedId()) {
      walk.replaced = true;
      return fail(errors.replaced);
    }
  }
  if (!walk.file.is_open()) return fail(errors.notFound);
  walk.directoryPath = directory.DirectoryPath(path);
  walk.directory = directory.TakeDirectory();
  walk.error.clear();
  return walk;
}

}  // namespace vukro
