#include "list/sort_pass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "list/line_slot.h"
#include "list/tag_key.h"

namespace vukro {
namespace {

constexpr std::size_t kRecord = RecordFile::kRecordSize;
constexpr std::uint8_t kEscape = 27;

// Records per block of the summary: at least one 4 KiB page, and more when
// the list is long, so that the summary never exceeds kMaxBlocks entries.
constexpr std::uint64_t kMinBlockRecords = 16;
constexpr std::uint64_t kMaxBlocks = 16384;
// Records read at once when every block has to be read.
constexpr std::uint64_t kChunkRecords = 256;
// Bytes of a key kept in a block's bound.
constexpr std::size_t kBoundPrefix = 30;

/// The order of the sorted file: by TagKey, and of equal TagKeys the higher
/// slot (the later line) first.
bool Before(std::string_view keyA, std::uint64_t slotA, std::string_view keyB,
            std::uint64_t slotB) {
  const auto order = CompareTagKeys(keyA, keyB);
  if (order != 0) return order < 0;
  return slotA > slotB;
}

/// A lower bound for the unspent lines of one block that this sort has not
/// emitted: the least of their keys cut to kBoundPrefix bytes. While the
/// least key fits whole, the bound is exact and carries that line's slot, so
/// that a run of equal keys spread over many blocks can be passed over too.
struct BlockBound {
  std::array<char, kBoundPrefix> prefix{};
  std::uint8_t length = 0;
  bool exact = true;
  bool none = true;  ///< no line left in the block
  std::uint64_t slot = 0;

  std::string_view view() const { return {prefix.data(), length}; }
};

BlockBound BoundOf(std::string_view key, std::uint64_t slot) {
  BlockBound bound;
  bound.length = static_cast<std::uint8_t>(std::min(key.size(), kBoundPrefix));
  std::memcpy(bound.prefix.data(), key.data(), bound.length);
  bound.exact = key.size() <= kBoundPrefix;
  bound.none = false;
  bound.slot = slot;
  return bound;
}

/// True when every line under bound `a` may come before every line under `b`
/// (the order in which blocks are visited).
bool BoundBefore(const BlockBound& a, const BlockBound& b) {
  const auto order = CompareTagKeys(a.view(), b.view());
  if (order != 0) return order < 0;
  // A cut key stands for keys longer than the prefix, which follow it.
  if (a.exact != b.exact) return a.exact;
  return a.exact && a.slot > b.slot;
}

/// True when no line under `bound` can come before the line (key, slot).
bool CannotPrecede(const BlockBound& bound, std::string_view key, std::uint64_t slot) {
  const auto order = CompareTagKeys(bound.view(), key);
  if (order != 0) return order > 0;
  return !bound.exact || bound.slot < slot;
}

/// Lowers `bound` so that it also covers the line (key, slot).
void Cover(BlockBound& bound, std::string_view key, std::uint64_t slot) {
  const BlockBound candidate = BoundOf(key, slot);
  if (bound.none || BoundBefore(candidate, bound)) bound = candidate;
}

/// The TagKey of `line`, upper-cased into `out`; a plain loop, as the first
/// pass computes one for every line of the list.
std::string_view KeyOf(std::string_view line, std::array<char, ShortString::kCapacity>& out) {
  const void* space = std::memchr(line.data(), ' ', line.size());
  const std::size_t length =
      space == nullptr ? line.size()
                       : static_cast<std::size_t>(static_cast<const char*>(space) - line.data());
  for (std::size_t i = 0; i < length; ++i) out[i] = UpperChar(line[i]);
  return {out.data(), length};
}

/// One line held by the sort buffer.
struct SortEntry {
  std::uint64_t slot = 0;
  LineSlot line;
  ShortString key;
};

/// The sort's working state for one run of SortIndex.
class BoundedSort {
 public:
  BoundedSort(RecordFile& index, std::uint64_t records)
      : index_(index), records_(records), blockRecords_(kMinBlockRecords) {
    while (records_ > blockRecords_ * kMaxBlocks) blockRecords_ *= 2;
    blockCount_ = (records_ + blockRecords_ - 1) / blockRecords_;
    bounds_.resize(blockCount_);
    io_.resize(std::max(kChunkRecords, blockRecords_) * kRecord);
  }

  /// Gathers the next (up to) 50 lines in tag order into the buffer.
  void Scan() {
    count_ = 0;
    if (firstPass_) {
      ScanEveryBlock();
      firstPass_ = false;
    } else {
      ScanLikelyBlocks();
    }
    // Blocks that were read carry fresh bounds; those still holding lines
    // go back to be visited by later passes.
    for (std::uint64_t block : visited_) {
      if (!bounds_[block].none) PushBlock(block);
    }
    visited_.clear();
  }

  std::size_t size() const { return count_; }
  const SortEntry& at(std::size_t i) const { return entries_[order_[i]]; }

 private:
  /// The first pass: every block, in large sequential reads.
  void ScanEveryBlock() {
    const std::uint64_t chunk = std::max(kChunkRecords, blockRecords_);
    for (std::uint64_t first = 0; first < records_; first += chunk) {
      const std::uint64_t n = std::min(chunk, records_ - first);
      index_.ReadRecords(first, n, io_.data());
      for (std::uint64_t block = first / blockRecords_; block * blockRecords_ < first + n;
           ++block) {
        StartBlock(block);
      }
      ScanRecords(first, n);
    }
  }

  /// A later pass: only the blocks whose bound lets them reach the buffer.
  void ScanLikelyBlocks() {
    while (!heap_.empty()) {
      const std::uint64_t block = heap_.front();
      // Blocks come in the order of their bounds: once one cannot reach the
      // buffer, no later one can.
      if (count_ == kSortBufferSize) {
        const SortEntry& last = at(count_ - 1);
        if (CannotPrecede(bounds_[block], last.key.view(), last.slot)) break;
      }
      std::pop_heap(heap_.begin(), heap_.end(), HeapOrder{this});
      heap_.pop_back();
      const std::uint64_t first = block * blockRecords_;
      const std::uint64_t n = std::min(blockRecords_, records_ - first);
      index_.ReadRecords(first, n, io_.data());
      StartBlock(block);
      ScanRecords(first, n);
    }
  }

  /// Forgets the bound of a block that is being read afresh.
  void StartBlock(std::uint64_t block) {
    bounds_[block] = BlockBound{};
    visited_.push_back(block);
  }

  /// Offers the unspent records of `n` read from record `first` on.
  void ScanRecords(std::uint64_t first, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint8_t* record = io_.data() + i * kRecord;
      if (SlotIsSpent(record)) continue;
      Offer(first + i, record);
    }
  }

  /// Takes the line at `slot` into the buffer when it belongs among the
  /// first 50; whatever stays out or falls out lowers its block's bound.
  void Offer(std::uint64_t slot, const std::uint8_t* record) {
    const std::string_view key = KeyOf(SlotLine(record), key_);
    std::size_t free;
    if (count_ == kSortBufferSize) {
      const SortEntry& last = at(count_ - 1);
      if (!Before(key, slot, last.key.view(), last.slot)) {
        Cover(bounds_[slot / blockRecords_], key, slot);
        return;
      }
      Cover(bounds_[last.slot / blockRecords_], last.key.view(), last.slot);
      free = order_[--count_];
    } else {
      free = count_;
    }
    // Position: in front of the first entry that the line comes before.
    std::size_t low = 0;
    std::size_t high = count_;
    while (low < high) {
      const std::size_t mid = (low + high) / 2;
      const SortEntry& entry = at(mid);
      if (Before(key, slot, entry.key.view(), entry.slot)) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    SortEntry& entry = entries_[free];
    entry.slot = slot;
    std::memcpy(entry.line.bytes.data(), record, kRecord);
    entry.key.Assign(key);
    std::memmove(order_.data() + low + 1, order_.data() + low, (count_ - low) * sizeof(order_[0]));
    order_[low] = static_cast<std::uint8_t>(free);
    ++count_;
  }

  /// Puts the block with the least bound on top of the heap.
  struct HeapOrder {
    const BoundedSort* sort;
    bool operator()(std::uint64_t a, std::uint64_t b) const {
      return BoundBefore(sort->bounds_[b], sort->bounds_[a]);
    }
  };

  /// Queues a block for later passes.
  void PushBlock(std::uint64_t block) {
    heap_.push_back(block);
    std::push_heap(heap_.begin(), heap_.end(), HeapOrder{this});
  }

  RecordFile& index_;
  std::uint64_t records_;
  std::uint64_t blockRecords_;
  std::uint64_t blockCount_ = 0;
  bool firstPass_ = true;
  std::vector<BlockBound> bounds_;
  std::vector<std::uint64_t> heap_;     // blocks that still hold lines, least bound on top
  std::vector<std::uint64_t> visited_;  // blocks read in the current pass
  std::vector<std::uint8_t> io_;
  std::array<SortEntry, kSortBufferSize> entries_;
  std::array<std::uint8_t, kSortBufferSize> order_{};
  std::size_t count_ = 0;
  std::array<char, ShortString::kCapacity> key_;
};

/// Overwrites the records of `slots` with the spent mark, one write per run
/// of neighbouring records.
void MarkSpent(RecordFile& index, std::vector<std::uint64_t>& slots) {
  static const auto kSpentRun = [] {
    std::array<LineSlot, kSortBufferSize> run;
    run.fill(LineSlot::Spent());
    return run;
  }();
  std::sort(slots.begin(), slots.end());
  for (std::size_t i = 0; i < slots.size();) {
    std::size_t j = i + 1;
    while (j < slots.size() && slots[j] == slots[j - 1] + 1) ++j;
    index.WriteRecords(slots[i], j - i, kSpentRun[0].bytes.data());
    i = j;
  }
}

}  // namespace

SortOutcome SortIndex(RecordFile& index, RecordFile& sorted, ProgressDisplay& progress,
                      Console& console, bool chaosMode, std::uint8_t& tagWidth) {
  progress.ShowStatus("Sortiere das Indexfile");
  progress.ResetBar();
  sorted.Recreate();
  progress.StartPass();

  BoundedSort sort(index, index.RecordCount());
  std::vector<std::uint64_t> emitted;
  emitted.reserve(kSortBufferSize);
  for (;;) {
    sort.Scan();
    emitted.clear();
    for (std::size_t i = 0; i < sort.size(); ++i) {
      const SortEntry& entry = sort.at(i);
      const std::string_view line = entry.line.line();
      sorted.Append(LineSlot::FromLine(line));
      emitted.push_back(entry.slot);
      if (!chaosMode && entry.key.size() > tagWidth) {
        tagWidth = static_cast<std::uint8_t>(entry.key.size());
      }
      if (!line.empty()) progress.Report(static_cast<std::uint8_t>(line.front()));
    }
    // The lines reach the sorted file before their records are spent.
    sorted.Flush();
    MarkSpent(index, emitted);
    // Escape counts even at the end of the pass that found nothing: the user
    // asked to stop, and the run then leaves the list as it was.
    if (console.KeyWaiting() && console.ReadKeyChar() == kEscape) return SortOutcome::kStopped;
    if (sort.size() == 0) return SortOutcome::kComplete;
  }
}

}  // namespace vukro
