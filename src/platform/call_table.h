#pragma once

namespace vukro {

/// Puts the table of system calls `table` back to the system's own calls
/// (`real`) when it goes: a test's way to replace some of them for a while.
template <typename Calls, Calls& table, const Calls& (*real)()>
class CallTableOverride {
 public:
  CallTableOverride() = default;
  ~CallTableOverride() { table = real(); }
  CallTableOverride(const CallTableOverride&) = delete;
  CallTableOverride& operator=(const CallTableOverride&) = delete;
};

}  // namespace vukro
