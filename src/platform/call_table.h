#pragma once

#include <tuple>

namespace vukro {

/// Puts the table of system calls `table` back as it was when the override
/// was made: a test's way to replace some of them for a while. Overrides
/// nest: an inner one gives back the outer one's calls, not the system's.
template <typename Calls, Calls& table>
class CallTableOverride {
 public:
  CallTableOverride() : before_(table) {}
  ~CallTableOverride() { table = before_; }
  CallTableOverride(const CallTableOverride&) = delete;
  CallTableOverride& operator=(const CallTableOverride&) = delete;

 private:
  Calls before_;
};

/// How a call of a table tells of its failure.
enum class CallFailing {
  /// By a result that says so (-1, a null pointer, FALSE, an invalid
  /// handle, 0), with the error beside it (errno, GetLastError()).
  kByResult,
  /// By returning the error itself (getpwuid_r, GetSecurityInfo).
  kByErrorResult,
  /// Never: it only asks what cannot fail (geteuid).
  kNever,
};

/// One entry of a table of system calls, by its name, so that a test can
/// make any one call fail in turn by name.
template <typename Calls, typename Call>
struct CallEntry {
  const char* name;
  Call Calls::*member;
  CallFailing failing = CallFailing::kByResult;
};

template <typename Calls, typename Call>
CallEntry(const char*, Call Calls::*) -> CallEntry<Calls, Call>;
template <typename Calls, typename Call>
CallEntry(const char*, Call Calls::*, CallFailing) -> CallEntry<Calls, Call>;

/// Whether `Entries` names every call of a table of `Calls` made only of
/// function pointers: one entry for each.
template <typename Calls, typename Entries>
constexpr bool NamesEveryCall() {
  return std::tuple_size_v<Entries> * sizeof(void (*)()) == sizeof(Calls);
}

}  // namespace vukro
