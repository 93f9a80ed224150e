// Every system call of a whole run fails in turn, by name. Whichever fails,
// the list is old or new (or, after a copy in place cut short, the complete
// new list is kept where the last message says and the list is marked), no
// file is left that the documentation does not name, and the exit code is
// one the README lists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/damage_mark.h"
#include "platform/file.h"
#include "platform/linux/system_calls.h"
#include "run/run.h"
#include "support/call_hooks.h"
#include "support/private_records.h"
#include "support/scripted_run.h"

namespace vukro {
namespace {

using testing::CallScript;
using testing::ScratchDir;
using testing::ScriptedRun;

/// Fails a POSIX call as the system does: -1 or a null pointer with errno,
/// or the error as the result where the call returns it.
struct PosixFailure {
  template <typename R, typename Entry, typename Call>
  static R Fail(const Entry& entry, int error, const Call& call) {
    // A descriptor or a directory stream is let go even when its closing
    // fails, as Linux does.
    const std::string_view name = entry.name;
    if (name == "close" || name == "closedir") (void)call();
    if constexpr (std::is_pointer_v<R>) {
      errno = error;
      return nullptr;
    } else {
      if (entry.failing == CallFailing::kByErrorResult) return static_cast<R>(error);
      errno = error;
      return static_cast<R>(-1);
    }
  }
};

using Hooks = testing::CallHooks<SystemCalls, sys, kSystemCallEntries, PosixFailure>;

/// A plausible error for a failure of the call `name`: writing runs out of
/// room, making, naming and locking are refused, anything else meets a
/// failing disk.
int ErrorFor(std::string_view name) {
  for (const std::string_view full : {"write", "pwrite", "ftruncate", "fsync", "fsetxattr"}) {
    if (name == full) return ENOSPC;
  }
  for (const std::string_view refused : {"openat", "linkat", "renameat", "unlinkat", "mkdir",
                                         "faccessat", "fchown", "fchmod", "flock", "fcntlLock"}) {
    if (name == refused) return EACCES;
  }
  return EIO;
}

const std::string kList = "b 1\r\na 2\r\nB 3\r\n";

/// Where a run starts: its list, in the directory it works in, and how it
/// is called.
struct Situation {
  const char* what;
  void (*prepare)(const ScratchDir& dir);
  std::vector<std::string> arguments;
};

/// Names the situation in CTest's list instead of its bytes.
void PrintTo(const Situation& situation, std::ostream* out) { *out << situation.what; }

const Situation kSituations[] = {
    {"a rename", [](const ScratchDir& dir) { dir.Write("list.na", kList); }, {"list.na"}},
    {"a copy in place through a hard link",
     [](const ScratchDir& dir) {
       dir.Write("list.na", kList);
       ASSERT_EQ(::linkat(dir.fd(), "list.na", dir.fd(), "other.na", 0), 0);
     },
     {"list.na"}},
    {"a shared sticky directory",
     [](const ScratchDir& dir) {
       dir.Write("list.na", kList);
       ASSERT_EQ(::fchmod(dir.fd(), 01777), 0);
     },
     {"list.na"}},
    {"a log",
     [](const ScratchDir& dir) { dir.Write("list.na", kList); },
     {"list.na", "-l:dupes.log"}},
};

/// The exit codes the README lists for vukro, but those of a key or a
/// signal, which no failing call brings.
const std::set<int> kDocumentedCodes = {0, 2, 3, 4, 5, 6, 8, 9, 10, 31, 100, 101, 103, 255};
/// The endings after which the temporary files stay: an I/O error, a copy
/// in place cut short, an unforeseen failure.
const std::set<int> kTemporaryFilesStay = {2, 3, 4, 5, 6, 9, 10, 31, 100, 101, 103};

/// The names in `path`, none where it does not exist.
std::set<std::string> NamesIn(const std::string& path) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

/// The kept copy the last message names by its full path; empty for none.
std::string KeptPathIn(const std::string& err) {
  const struct {
    std::string_view before;
    std::string_view after;
  } messages[] = {{"vollstaendig in \"", "\"..\n"}, {"liegt in ", ".\n"}};
  for (const auto& m : messages) {
    const std::size_t at = err.rfind(m.before);
    if (at == std::string::npos || !err.ends_with(m.after)) continue;
    const std::size_t from = at + m.before.size();
    return err.substr(from, err.size() - m.after.size() - from);
  }
  return {};
}

/// What a run left that failed no call.
struct Outcome {
  std::string list;
  std::string log;
  std::set<std::string> names;
};

/// A run of `situation` in a scratch directory of its own, with its own
/// directory of marks, whose calls `script` counts or fails.
class DrivenRun {
 public:
  explicit DrivenRun(const Situation& situation) : run_(kDosVariant) {
    situation.prepare(run_.dir());
    UseRecordDirectory(records_.Path("records"));
  }
  ~DrivenRun() { UseRecordDirectory(testing::PrivateRecordDirectory()); }

  int Start(const Situation& situation, CallScript& script) {
    const Hooks hooks(script);
    return run_.Start(situation.arguments);
  }

  ScriptedRun& run() { return run_; }
  const ScratchDir& dir() { return run_.dir(); }
  std::set<std::string> Records() const { return NamesIn(records_.Path("records")); }

 private:
  ScriptedRun run_;
  ScratchDir records_;
};

/// Checks what a run that ended with `code` left, against what the run
/// without a failure left.
void CheckEnding(DrivenRun& driven, int code, const Outcome& success) {
  EXPECT_TRUE(kDocumentedCodes.contains(code)) << "exit " << code;
  // Nothing else touches the list here: a failure is no change.
  EXPECT_NE(code, 8);
  const ScratchDir& dir = driven.dir();
  const std::string list = dir.Read("list.na");
  std::set<std::string> documented = success.names;
  if (kTemporaryFilesStay.contains(code)) documented.insert({"vukro.$$$", "vukro.$$2"});
  if (code == 9) {
    // The list may hold parts of both; the complete new list is where the
    // last message says, and the list is marked so.
    const std::string kept = KeptPathIn(driven.run().err());
    ASSERT_TRUE(kept.starts_with(dir.path() + "/")) << driven.run().err();
    const std::string keptName = kept.substr(dir.path().size() + 1);
    EXPECT_EQ(dir.Read(keptName), success.list);
    documented.insert(keptName);
    const File marked(::open(dir.Path("list.na").c_str(), O_RDONLY | O_CLOEXEC));
    const auto mark = FindDamageMark(marked);
    ASSERT_TRUE(mark.has_value());
    EXPECT_EQ(mark->keptPath, kept);
  } else {
    EXPECT_TRUE(list == kList || list == success.list) << list;
    // The next run starts: the list is unmarked, or its mark names a kept
    // copy that is gone, which the next run clears. (A record without the
    // attribute it was made with marks nothing; looking clears it.)
    const File listFile(::open(dir.Path("list.na").c_str(), O_RDONLY | O_CLOEXEC));
    if (const auto mark = FindDamageMark(listFile)) {
      EXPECT_FALSE(mark->keptPath.empty());
      EXPECT_FALSE(std::filesystem::exists(mark->keptPath)) << mark->keptPath;
    } else {
      EXPECT_EQ(driven.Records(), std::set<std::string>());
    }
  }
  if (code == 0) {
    EXPECT_EQ(list, success.list);
  }
  for (const std::string& name : dir.Names()) {
    EXPECT_TRUE(documented.contains(name)) << name << " left after exit " << code;
  }
  if (dir.Exists("dupes.log")) {
    // Written last, once the list is in place, as far as it got.
    const std::string log = dir.Read("dupes.log");
    EXPECT_TRUE(success.log.starts_with(log)) << log;
    if (list != success.list) {
      EXPECT_EQ(log, "");
    }
  }
}

TEST(CallTable, EveryEntryHasANameOfItsOwnAndTheSystemsCall) {
  std::set<std::string_view> names;
  const auto check = [&](const auto& entry) {
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_NE(RealSystemCalls().*entry.member, nullptr) << entry.name;
  };
  std::apply([&](const auto&... entry) { (check(entry), ...); }, kSystemCallEntries);
}

TEST(CallTable, AnOverrideGivesBackTheTableItReplaced) {
  SystemCallOverride outer;
  sys.geteuid = [] { return uid_t{4711}; };
  {
    SystemCallOverride inner;
    sys.geteuid = [] { return uid_t{4712}; };
    EXPECT_EQ(sys.geteuid(), uid_t{4712});
  }
  EXPECT_EQ(sys.geteuid(), uid_t{4711});
}

class FailingCalls : public ::testing::TestWithParam<Situation> {};

TEST_P(FailingCalls, EachCallOfAWholeRunFailsInTurnAndLeavesTheListOldOrNew) {
  const Situation& situation = GetParam();
  Outcome success;
  CallScript made;
  {
    DrivenRun driven(situation);
    ASSERT_EQ(driven.Start(situation, made), 0) << driven.run().err();
    success.list = driven.dir().Read("list.na");
    if (driven.dir().Exists("dupes.log")) success.log = driven.dir().Read("dupes.log");
    for (const std::string& name : driven.dir().Names()) success.names.insert(name);
  }
  ASSERT_NE(success.list, kList);
  for (const auto& [name, count] : made.counts()) {
    // The first, the second and the last call of each.
    for (const int occurrence : std::set<int>{1, std::min(2, count), count}) {
      SCOPED_TRACE(name + " #" + std::to_string(occurrence) + " of " + std::to_string(count));
      DrivenRun driven(situation);
      CallScript script(name, occurrence, ErrorFor(name));
      const int code = driven.Start(situation, script);
      // A run makes the same calls up to the one that fails.
      EXPECT_TRUE(script.failed());
      CheckEnding(driven, code, success);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Situations, FailingCalls, ::testing::ValuesIn(kSituations),
                         [](const ::testing::TestParamInfo<Situation>& param) {
                           std::string name;
                           for (const char* at = param.param.what; *at != '\0'; ++at) {
                             if (std::isalnum(static_cast<unsigned char>(*at))) name += *at;
                           }
                           return name;
                         });

}  // namespace
}  // namespace vukro
