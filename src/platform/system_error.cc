/*
 * Throws a system's error code as an IoError carrying the caller's location.
 */
#include "platform/system_error.h"

#include "platform/io_error.h"

namespace vukro {

void ThrowSystemError(std::error_code error, std::source_location where) {
  throw IoError(error, IoLocation::From(where));
}

}  // namespace vukro
