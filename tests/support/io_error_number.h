#pragma once

#include "platform/io_error.h"

namespace vukro::testing {

/// The error number of the IoError that `action` throws; 0 when it throws none.
template <typename Action>
int ErrorNumberOf(const Action& action) {
  try {
    action();
  } catch (const IoError& error) {
    return error.number();
  }
  return 0;
}

}  // namespace vukro::testing
