// The walk of a path, the same on every system: one name at a time, links
// counted and followed by the rules of the directory they stand in, and the
// last name opened as itself.
#include "platform/path_walk.h"

#include <utility>
#include <vector>

#include "platform/path_walk_system.h"

namespace vukro {
namespace {

constexpr int kMaxLinks = 40;

/// One thing left to do in a walk.
struct Step {
  enum Kind {
    kName,   ///< go into, or open, `text`
    kRoot,   ///< start again at the root `text` (an absolute path)
    kCheck,  ///< what was just reached must pass `check`
  } kind;
  std::string text;
  std::function<bool(const File& reached)> check;
};

/// Pushes `path`'s steps, last first, so that they are taken from the back;
/// counts its names.
void Push(std::vector<Step>& steps, int& names, PathSteps path) {
  for (auto name = path.names.rbegin(); name != path.names.rend(); ++name) {
    steps.push_back({Step::kName, std::move(*name), {}});
    ++names;
  }
  if (!path.root.empty()) steps.push_back({Step::kRoot, std::move(path.root), {}});
}

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

PathWalk WalkPath(int startDirFd, std::string_view path, const FinalOpening& final) {
  PathWalk walk;
  const auto fail = [&walk](int error) {
    walk.file = File();
    walk.error = error;
    return std::move(walk);
  };
  if (path.empty()) return fail(kWalkErrors.notFound);

  WalkDirectory directory;
  PathSteps start;
  if (!directory.Begin(startDirFd, path, final, walk, start)) return walk;
  std::vector<Step> steps;
  int names = 0;  // kName steps still to take
  int links = 0;
  Push(steps, names, std::move(start));

  while (!steps.empty()) {
    Step step = std::move(steps.back());
    steps.pop_back();
    if (step.kind == Step::kRoot) {
      if (const int error = directory.EnterRoot(step.text)) return fail(error);
      continue;
    }
    if (step.kind == Step::kCheck) {
      if (!step.check(walk.file.is_open() ? walk.file : directory.directory())) {
        walk.foreignLink = true;
        return fail(kWalkErrors.foreignLink);
      }
      continue;
    }

    const bool last = --names == 0;
    if (IsDots(step.text)) {
      if (last) return fail(kWalkErrors.isDirectory);
      if (const int error = directory.Enter(step.text, false)) return fail(error);
      continue;
    }

    const NameLook look = directory.Look(step.text);
    if (!look.exists && (!look.missing || !last || !final.create)) return fail(look.error);

    bool followBySystem = false;
    if (look.link) {
      if (++links > kMaxLinks) return fail(kWalkErrors.tooManyLinks);
      const bool shared = directory.Shared();
      LinkFollowing following = directory.FollowLink(step.text, shared);
      if (following.kind == LinkFollowing::kForeign) {
        walk.foreignLink = true;
        return fail(kWalkErrors.foreignLink);
      }
      if (following.kind == LinkFollowing::kFailed) return fail(following.error);
      if (last && shared) walk.throughSharedLink = true;
      if (following.kind == LinkFollowing::kTarget) {
        // Checked once the link's target has been reached, whatever further
        // links led there.
        if (following.reachedCheck) {
          steps.push_back({Step::kCheck, {}, std::move(following.reachedCheck)});
        }
        Push(steps, names, directory.Split(following.target));
        continue;
      }
      followBySystem = true;
    }

    if (!last) {
      if (const int error = directory.Enter(step.text, followBySystem)) return fail(error);
      continue;
    }

    // The last name: opened as itself, unless it is a link the system follows.
    walk.directoryShared = directory.Shared();
    walk.name = step.text;
    if (!look.exists) {
      // Never through a link of a shared directory: that would follow a
      // link that leads nowhere yet. Where others plant names, only a new one.
      if (walk.throughSharedLink) return fail(kWalkErrors.exists);
      if (const int error =
              directory.Create(step.text, final, walk.directoryShared, walk.file, walk.created)) {
        return fail(error);
      }
      continue;
    }
    int error = directory.Open(step.text, final.access, final, followBySystem, walk.file);
    if (error != 0 && final.readOnlyFallback && directory.RefusesWriting(error)) {
      walk.writeError = error;
      error = directory.Open(step.text, FileAccess::kRead, final, followBySystem, walk.file);
    }
    if (error != 0) {
      walk.directory = directory.TakeDirectory();
      return fail(error);
    }
    // Replaced between the look and the opening: not what was looked at.
    if (!followBySystem && IdOf(walk.file) != directory.LookedId()) {
      walk.replaced = true;
      return fail(kWalkErrors.replaced);
    }
  }
  if (!walk.file.is_open()) return fail(kWalkErrors.notFound);
  walk.directoryPath = directory.DirectoryPath(path);
  walk.directory = directory.TakeDirectory();
  walk.error = 0;
  return walk;
}

}  // namespace vukro
