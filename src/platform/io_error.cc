#include "platform/io_error.h"

#include <string>
#include <string_view>

namespace vukro {

IoLocation IoLocation::From(const std::source_location& where) {
  // A small stable hash of the file's base name keeps the value independent
  // of the directory the program was built in.
  std::string_view file = where.file_name();
  if (const auto slash = file.rfind('/'); slash != std::string_view::npos)
    file.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (unsigned char ch : file) hash = (hash ^ ch) * 16777619u;
  return {static_cast<std::uint16_t>(hash ^ (hash >> 16)),
          static_cast<std::uint16_t>(where.line())};
}

IoError::IoError(int number, int apiCode, IoLocation location)
    : std::runtime_error("I/O error " + std::to_string(number)),
      number_(number),
      apiCode_(apiCode),
      location_(location) {}

void ThrowIoNumber(int number, std::source_location where) {
  throw IoError(number, 0, IoLocation::From(where));
}

}  // namespace vukro
