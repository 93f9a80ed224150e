#include "list/index_pass.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "list/sort_key.h"
#include "list/tag_key.h"

namespace vukro {
namespace {

// Offsets into a batch's text are 32-bit.
constexpr std::size_t kMaxRunBytes = std::size_t{1} << 31;

/// The lines of one run, held compactly until the run is written.
class RunBatch {
 public:
  explicit RunBatch(const SortLimits& limits)
      : maxLines_(std::max<std::size_t>(limits.runLines, 1)),
        maxBytes_(std::min<std::size_t>(limits.runBytes, kMaxRunBytes)) {
    // Reserved whole, so that growing never holds the old and the new copy;
    // only what is used becomes resident.
    text_.reserve(maxBytes_);
    entries_.reserve(std::min(maxLines_, maxBytes_ / sizeof(Entry) + 1));
  }

  /// True when `line` may join the lines held; an empty batch takes any line.
  bool Takes(std::string_view line) const {
    return entries_.empty() ||
           (entries_.size() < maxLines_ &&
            text_.size() + (entries_.size() + 1) * sizeof(Entry) + line.size() <= maxBytes_);
  }

  /// Holds `line`, which comes after every line held.
  void Add(std::string_view line) {
    const SortKey key = SortKeyOf(line);
    entries_.push_back({key.prefix, key.next, static_cast<std::uint32_t>(text_.size()), key.length,
                        static_cast<std::uint8_t>(line.size())});
    text_.append(line);
  }

  /// Appends the lines held to `index` in tag order as one run, and forgets them.
  void WriteRun(RecordFile& index, SortedRuns& runs) {
    if (entries_.empty()) return;
    // Offsets grow with the line's place in the list: the later line has the
    // higher one.
    std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
      const auto order = CompareKeys(a.key(), LineOf(a), b.key(), LineOf(b));
      return order != 0 ? order < 0 : a.offset > b.offset;
    });
    const std::uint64_t first = runs.empty() ? 0 : runs.back().first + runs.back().count;
    assert(index.RecordCount() == first);  // the runs tile the file from its start
    for (const Entry& entry : entries_) index.AppendLine(LineOf(entry));
    runs.push_back({first, entries_.size()});
    entries_.clear();
    text_.clear();
  }

 private:
  /// A held line: where its text starts, its length, and its key.
  struct Entry {
    std::uint64_t prefix;  // of the line's SortKey, spread out to keep entries small
    std::uint64_t next;
    std::uint32_t offset;
    std::uint8_t keyLength;
    std::uint8_t length;

    SortKey key() const { return {prefix, next, keyLength}; }
  };

  std::string_view LineOf(const Entry& entry) const {
    return {text_.data() + entry.offset, entry.length};
  }

  std::size_t maxLines_;
  std::size_t maxBytes_;
  std::vector<Entry> entries_;
  std::string text_;  // the held lines one after another
};

}  // namespace

SortedRuns BuildIndex(LineReader& list, RecordFile& index, PassProgress& progress,
                      const SortLimits& limits) {
  index.Recreate();
  progress.StartPass("Schreibe Indexfile", false);
  RunBatch batch(limits);
  SortedRuns runs;
  ShortString line;
  while (!list.AtEnd()) {
    list.ReadLine(line);
    if (line.empty()) continue;
    progress.Report(static_cast<std::uint8_t>(UpperChar(static_cast<char>(line[0]))));
    if (!batch.Takes(line.view())) batch.WriteRun(index, runs);
    batch.Add(line.view());
  }
  batch.WriteRun(index, runs);
  index.Flush();
  return runs;
}

}  // namespace vukro
