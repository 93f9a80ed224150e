#include "list/sort_pass.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <vector>

#include "list/line_slot.h"
#include "list/sort_key.h"

namespace vukro {
namespace {

constexpr std::size_t kRecord = RecordFile::kRecordSize;

/// Reads the runs of a record file in tag order all at once: a small read
/// buffer per run, and a heap of the runs' current records.
///
/// Invariants: each run is in tag order, equal TagKeys the later line first
/// (checked as its records come in); the heap holds one head per run not yet
/// through, least on top, and of equal TagKeys the head of the later run
/// comes first, so that the later line still comes first across runs.
class RunMerger {
 public:
  RunMerger(RecordFile& file, const SortedRuns& runs, std::size_t readRecords) : file_(file) {
    std::size_t bufferRecords = 0;
    for (const SortedRun& run : runs) {
      const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(run.count, readRecords));
      cursors_.push_back({run.first, run.first + run.count, bufferRecords, size});
      bufferRecords += size;
      left_ += run.count;
    }
    buffer_.resize(bufferRecords * kRecord);
    for (std::size_t run = 0; run < cursors_.size(); ++run) {
      Head head;
      if (Load(run, head)) heap_.push_back(head);
    }
    std::make_heap(heap_.begin(), heap_.end(),
                   [](const Head& a, const Head& b) { return Before(b, a); });
  }

  /// True when every record of every run has been passed over.
  bool Done() const { return heap_.empty(); }
  /// The record that comes next in tag order; only while not Done().
  const std::uint8_t* Top() const { return heap_.front().record; }
  /// The SortKey of Top().
  const SortKey& TopKey() const { return heap_.front().key; }
  /// Records not yet passed over.
  std::uint64_t left() const { return left_; }

  /// Passes over the top record; its buffer may be refilled.
  void Pop() {
    assert(!heap_.empty() && left_ > 0);
    --left_;
    Head& top = heap_.front();
#ifndef NDEBUG
    // A copy: loading the next record may overwrite the buffer it lies in.
    const LineSlot previous = LineSlot::FromLine(LineOf(top));
    const SortKey previousKey = top.key;
#endif
    if (Load(top.run, top)) {
      assert(CompareKeys(previousKey, previous.line(), top.key, LineOf(top)) <= 0 &&
             "a run out of tag order");
    } else {
      top = heap_.back();
      heap_.pop_back();
    }
    if (!heap_.empty()) SiftDown();
  }

 private:
  /// Where a run stands: its next record in the file, its end, and its part
  /// of the buffer with the records read but not yet taken.
  struct Cursor {
    std::uint64_t next;
    std::uint64_t end;
    std::size_t bufferAt;
    std::size_t size;
    std::size_t taken = 0;
    std::size_t filled = 0;
  };

  /// A run's current record.
  struct Head {
    SortKey key;
    const std::uint8_t* record;
    std::size_t run;
  };

  static std::string_view LineOf(const Head& head) { return SlotLine(head.record); }

  /// The merge order: by TagKey, and of equal TagKeys the later run first.
  static bool Before(const Head& a, const Head& b) {
    const auto order = CompareKeys(a.key, LineOf(a), b.key, LineOf(b));
    return order != 0 ? order < 0 : a.run > b.run;
  }

  /// Makes `head` the next record of `run`, reading more of it when its
  /// buffer is used up; false when the run is through.
  bool Load(std::size_t run, Head& head) {
    Cursor& cursor = cursors_[run];
    if (cursor.taken == cursor.filled) {
      if (cursor.next == cursor.end) return false;
      cursor.filled =
          static_cast<std::size_t>(std::min<std::uint64_t>(cursor.size, cursor.end - cursor.next));
      file_.ReadRecords(cursor.next, cursor.filled, BufferOf(cursor));
      cursor.next += cursor.filled;
      cursor.taken = 0;
    }
    head.record = BufferOf(cursor) + cursor.taken * kRecord;
    head.key = SortKeyOf(SlotLine(head.record));
    head.run = run;
    ++cursor.taken;
    return true;
  }

  std::uint8_t* BufferOf(const Cursor& cursor) {
    return buffer_.data() + cursor.bufferAt * kRecord;
  }

  /// Moves the top head down to its place.
  void SiftDown() {
    const std::size_t n = heap_.size();
    const Head moving = heap_.front();
    std::size_t i = 0;
    for (;;) {
      std::size_t least = 2 * i + 1;
      if (least >= n) break;
      if (least + 1 < n && Before(heap_[least + 1], heap_[least])) ++least;
      if (!Before(heap_[least], moving)) break;
      heap_[i] = heap_[least];
      i = least;
    }
    heap_[i] = moving;
  }

  RecordFile& file_;
  std::vector<Cursor> cursors_;
  std::vector<std::uint8_t> buffer_;
  std::vector<Head> heap_;
  std::uint64_t left_ = 0;
};

/// Merges groups of `fanIn` neighbouring runs into one run each, appended to
/// `index`, until no more than `fanIn` runs are left. Neighbours stay in
/// list order, so the later run still holds the later lines.
SortedRuns MergeDown(RecordFile& index, SortedRuns runs, const SortLimits& limits) {
  const std::size_t fanIn = std::max<std::size_t>(limits.fanIn, 2);
  const std::size_t readRecords = std::max<std::size_t>(limits.readRecords, 1);
  while (runs.size() > fanIn) {
    SortedRuns merged;
    for (std::size_t i = 0; i < runs.size(); i += fanIn) {
      const SortedRuns group(
          runs.begin() + static_cast<std::ptrdiff_t>(i),
          runs.begin() + static_cast<std::ptrdiff_t>(std::min(i + fanIn, runs.size())));
      if (group.size() == 1) {
        merged.push_back(group.front());
        continue;
      }
      SortedRun out{index.RecordCount(), 0};
      RunMerger merger(index, group, readRecords);
      [[maybe_unused]] const std::uint64_t lines = merger.left();
      for (; !merger.Done(); merger.Pop()) {
        index.Append(merger.Top());
        ++out.count;
      }
      assert(out.count == lines);  // every line of the group, once
      merged.push_back(out);
    }
    runs = std::move(merged);
  }
  return runs;
}

}  // namespace

SortOutcome SortIndex(RecordFile& index, const SortedRuns& runs, RecordFile& sorted,
                      PassProgress& progress, bool chaosMode, std::uint8_t& tagWidth,
                      const SortLimits& limits) {
  progress.StartPass("Sortiere das Indexfile", true);
  sorted.Recreate();
  RunMerger merger(index, MergeDown(index, runs, limits),
                   std::max<std::size_t>(limits.readRecords, 1));
  for (;;) {
    int emitted = 0;
    for (; emitted < kLinesBetweenStopChecks && !merger.Done(); ++emitted, merger.Pop()) {
      const std::uint8_t* record = merger.Top();
      // The index file's records have zero filler, so the sorted file's
      // records are the lines' slots byte for byte.
      sorted.Append(record);
      if (!chaosMode) tagWidth = std::max(tagWidth, merger.TopKey().length);
      const std::string_view line = SlotLine(record);
      assert(!line.empty());  // the index pass leaves out empty lines
      progress.Report(static_cast<std::uint8_t>(line[0]));
    }
    const bool nothingLeft = emitted == 0;
    // Escape counts even at the check that found nothing left: the user
    // asked to stop, and the run then leaves the list as it was.
    const bool stop = progress.StopRequested(nothingLeft);
    if (stop) {
      sorted.Flush();
      return SortOutcome::kStopped;
    }
    if (nothingLeft) {
      assert(merger.left() == 0);
      sorted.Flush();
      // Every line is in the sorted file now. Emptied, the index costs the
      // system no writing to disk when it is closed and deleted.
      index.Recreate();
      return SortOutcome::kComplete;
    }
  }
}

}  // namespace vukro
