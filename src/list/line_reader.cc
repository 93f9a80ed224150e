#include "list/line_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vukro {
namespace {
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';
constexpr std::uint8_t kHighestEnder = 0x1A;
}  // namespace

LineReader::LineReader(File& file, bool ctrlZEndsData)
    : file_(file), ctrlZEndsData_(ctrlZEndsData) {}

bool LineReader::Fill() {
  if (begin_ < end_) return true;
  begin_ = 0;
  end_ = file_.ReadSome(buffer_.data(), buffer_.size());
  return end_ > 0;
}

bool LineReader::AtEnd() {
  if (!Fill()) return true;
  // A Ctrl-Z is never consumed, so once it is next the data stays ended.
  return ctrlZEndsData_ && buffer_[begin_] == kCtrlZ;
}

void LineReader::ReadLine(ShortString& line) {
  line.Clear();
  // Take characters up to the line end; past 255 of them the rest of the
  // line is passed over, so the same loop serves both.
  while (Fill()) {
    const char* const start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    std::size_t run = 0;
    while (run < available) {
      // CR, LF and Ctrl-Z are all below 27: one comparison passes most bytes.
      const auto ch = static_cast<std::uint8_t>(start[run]);
      if (ch <= kHighestEnder && (ch == kCr || ch == kLf || (ch == kCtrlZ && ctrlZEndsData_))) {
        break;
      }
      ++run;
    }
    if (line.size() < ShortString::kCapacity) line.Append(std::string_view(start, run));
    begin_ += run;
    if (run < available) break;  // stopped in front of a line end or a Ctrl-Z
  }
  if (!Fill()) return;
  const char ender = buffer_[begin_];
  if (ender == kCtrlZ && ctrlZEndsData_) return;  // stays unread: it ends the data
  ++begin_;
  // CR LF is one line end. An LF ends a line on its own, as a lone CR does;
  // a CR after an LF is the end of a further (empty) line.
  if (ender == kCr && Fill() && buffer_[begin_] == kLf) ++begin_;
}

}  // namespace vukro
