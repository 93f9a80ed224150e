#include "list/line_writer.h"

namespace vukro {
namespace {
// Lines gather in memory up to this size before they go out in one write.
constexpr std::size_t kFlushThreshold = 64 * 1024;
}  // namespace

void LineWriter::Put(std::string_view line, Here where) {
  buffer_.append(line);
  buffer_.append("\r\n");
  if (buffer_.size() >= kFlushThreshold) Flush(where);
}

void LineWriter::PutHeld(Here where) {
  if (buffer_.empty()) return;
  // Cleared first so that a failed write is not repeated by a later flush.
  std::string out;
  out.swap(buffer_);
  file_.WriteAll(out.data(), out.size(), where);
  out.clear();
  out.swap(buffer_);
}

}  // namespace vukro
