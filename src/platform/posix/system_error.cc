#include "platform/system_error.h"

#include "platform/io_error.h"

namespace vukro {

void ThrowSystemError(int code, std::source_location where) { ThrowErrno(code, where); }

}  // namespace vukro
