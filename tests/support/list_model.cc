/*
 * Computes with plain strings what cleaning up a list should give, as an expected result for
 * tests. ModelLines splits the bytes into lines, and ModelCleanup sorts those by key, measures the
 * widest key and then builds the list and log texts in one walk. The sort must come first, because
 * duplicates are found by comparing a key with the one just before it.
 */
#include "support/list_model.h"

#include <algorithm>

namespace vukro::testing {
namespace {

constexpr std::size_t kMaxLine = 255;

std::string Cut(std::string text) {
  if (text.size() > kMaxLine) text.resize(kMaxLine);
  return text;
}

std::string CrLf(std::string_view line) { return std::string(line) + "\r\n"; }

// Rebuilds a line as key, padding, one space and description, dropping extra spaces before the
// description. With width 4, "ab  x" becomes "AB", two spaces of padding, the separator and "x".
std::string Aligned(std::string_view line, std::size_t width) {
  std::string key = ModelTagKey(line);
  std::string_view description;
  if (const auto space = line.find(' '); space != std::string_view::npos) {
    description = line.substr(space + 1);
    while (!description.empty() && description.front() == ' ') description.remove_prefix(1);
  }
  // Padding that would make the line longer than 255 characters is left out.
  if (std::max(key.size(), width) + 1 + description.size() <= kMaxLine && key.size() < width) {
    key.append(width - key.size(), ' ');
  }
  // Only a 255-character key without a description gets too long here: the separator makes it 256,
  // and the cut drops it again.
  return Cut(key + ' ' + std::string(description));
}

}  // namespace

std::vector<std::string> ModelLines(std::string_view bytes, bool ctrlZEndsData) {
  // Without a Ctrl-Z, find gives npos and substr keeps everything.
  if (ctrlZEndsData) bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t end = std::min(bytes.find_first_of("\r\n", i), bytes.size());
    lines.push_back(Cut(std::string(bytes.substr(i, end - i))));
    i = end;
    if (i < bytes.size()) {
      // CR LF is one line end, but LF CR is two: "a\r\n\nb" gives "a", "" and "b".
      const bool crLf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
      i += crLf ? 2 : 1;
    }
  }
  return lines;
}

std::string ModelTagKey(std::string_view line) {
  std::string key(line.substr(0, line.find(' ')));
  for (char& ch : key) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return key;
}

ModelResult ModelCleanup(const std::vector<std::string>& lines, bool chaosMode) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty()) order.push_back(i);
  }
  // Keys compare as unsigned bytes, which std::string's char_traits do.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const std::string ka = ModelTagKey(lines[a]);
    const std::string kb = ModelTagKey(lines[b]);
    // Among equal keys the higher index, the later line, comes first and is therefore the one
    // kept.
    return ka != kb ? ka < kb : a > b;
  });

  ModelResult result;
  for (std::size_t i : order) {
    result.sorted.push_back(lines[i]);
    if (!chaosMode) {
      // The size fits a byte as long as lines hold at most 255 characters, as those from
      // ModelLines do.
      result.tagWidth =
          std::max(result.tagWidth, static_cast<std::uint8_t>(ModelTagKey(lines[i]).size()));
    }
  }
  std::string previous;
  for (const std::string& line : result.sorted) {
    std::string key = ModelTagKey(line);
    // A line starting with a space has an empty key; it is never kept and logs a blank line.
    if (!key.empty() && key != previous) {
      result.list += CrLf(chaosMode ? line : Aligned(line, result.tagWidth));
    } else {
      result.log += CrLf(key);
    }
    previous = std::move(key);
  }
  return result;
}

}  // namespace vukro::testing
