/*
 * Throws an IoError holding the report number, the raw errno and the source position.
 */
#include "platform/system_error.h"

#include "platform/io_error.h"
#include "platform/posix/errno_number.h"

namespace vukro {

void ThrowSystemError(int code, std::source_location where) {
  throw IoError(IoErrorNumberFromErrno(code), code, IoLocation::From(where));
}

}  // namespace vukro
