#pragma once

// Hooks every entry of a table of system calls, so that a test can learn
// which calls a run makes, by name, and make any one of them fail.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/call_table.h"

namespace vukro::testing {

/// Which calls a run made, by name, and the one it is to fail.
class CallScript {
 public:
  /// Only counts.
  CallScript() = default;
  /// Fails the `occurrence`th call (from 1) of `name`, with `error`.
  CallScript(std::string name, int occurrence, int error)
      : failName_(std::move(name)), failAt_(occurrence), error_(error) {}

  /// Counts a call of `name`; true when it is the one to fail.
  bool Count(std::string_view name) {
    const int count = ++counts_[std::string(name)];
    if (failed_ || count != failAt_ || name != failName_) return false;
    failed_ = true;
    return true;
  }

  /// How often each call was made, by name.
  const std::map<std::string, int>& counts() const { return counts_; }
  /// The call to fail was made, and failed.
  bool failed() const { return failed_; }
  /// The error the failing call gives.
  int error() const { return error_; }

 private:
  std::map<std::string, int> counts_;
  std::string failName_;
  int failAt_ = 0;
  int error_ = 0;
  bool failed_ = false;
};

/// Puts a hook into every entry of `table` (named in `entries`, a tuple of
/// CallEntry) that counts the call in a CallScript and, where the script
/// says so, has `Failure` make it fail instead, as its system would:
/// `Failure::Fail<R>(entry, error, call)` gives the result of type R, where
/// `call` makes the call after all (a close releases its descriptor even
/// when it fails). The calls in force before are called otherwise, and the
/// table is given back as it was when the hooks go. One at a time.
template <typename Calls, Calls& table, const auto& entries, typename Failure>
class CallHooks {
 public:
  explicit CallHooks(CallScript& script) {
    before_ = table;
    script_ = &script;
    Install(std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(entries)>>>{});
  }
  ~CallHooks() { script_ = nullptr; }
  CallHooks(const CallHooks&) = delete;
  CallHooks& operator=(const CallHooks&) = delete;

 private:
  template <std::size_t... I>
  void Install(std::index_sequence<I...> /*indices*/) {
    ((table.*std::get<I>(entries).member = HookOf<I>(table.*std::get<I>(entries).member)), ...);
  }

  template <std::size_t I, typename R, typename... Args>
  static auto HookOf(R (* /*call*/)(Args...)) -> R (*)(Args...) {
    return &Hook<I, R, Args...>;
  }

  template <std::size_t I, typename R, typename... Args>
  static R Hook(Args... args) {
    constexpr const auto& entry = std::get<I>(entries);
    const auto call = [&] { return (before_.*entry.member)(args...); };
    if (script_ == nullptr || entry.failing == CallFailing::kNever || !script_->Count(entry.name)) {
      return call();
    }
    return Failure::template Fail<R>(entry, script_->error(), call);
  }

  CallTableOverride<Calls, table> restore_;
  static inline Calls before_{};
  static inline CallScript* script_ = nullptr;
};

}  // namespace vukro::testing
