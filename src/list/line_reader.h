#pragma once

#include <array>
#include <cstddef>

#include "list/short_string.h"
#include "platform/file.h"

namespace vukro {

/// Reads the lines of a text file: a CR, an LF or CR LF ends a line, at most
/// 255 characters of a line are kept, the last line needs no line end. Where
/// `ctrlZEndsData` is set (the DOS build) a Ctrl-Z ends the data for good.
class LineReader {
 public:
  /// Reads `file` from its current position; the file must outlive the reader.
  LineReader(File& file, bool ctrlZEndsData);

  /// True when every byte has been consumed (or a Ctrl-Z ends the data).
  bool AtEnd();
  /// Reads the next line into `line`. Call only when AtEnd() is false.
  void ReadLine(ShortString& line);

 private:
  /// Makes sure a byte is buffered; false at the end of the file. The one
  /// read of the file: a failure is located here.
  bool Fill();

  File& file_;
  bool ctrlZEndsData_;
  std::array<char, 64 * 1024> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace vukro
