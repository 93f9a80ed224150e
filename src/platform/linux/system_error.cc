// POSIX errors: errno values, whose portable conditions are errno's own.
#include "platform/system_error.h"

#include <cerrno>
#include <string>

namespace vukro {
namespace {

class ErrnoCategory final : public std::error_category {
 public:
  constexpr ErrnoCategory() = default;
  const char* name() const noexcept override { return "errno"; }
  std::string message(int value) const override { return std::generic_category().message(value); }
  std::error_condition default_error_condition(int value) const noexcept override {
    // A quota is a full disk to whoever writes.
    if (value == EDQUOT) return std::errc::no_space_on_device;
    return {value, std::generic_category()};
  }
};

// Initialised before anything runs, so that a signal handler may use it.
constinit const ErrnoCategory kErrnoCategory;

}  // namespace

const std::error_category& SystemCategory() { return kErrnoCategory; }

std::error_code LastSystemError() { return SystemError(errno); }

std::error_code SystemErrorFor(std::errc condition) {
  return SystemError(static_cast<int>(condition));
}

}  // namespace vukro
