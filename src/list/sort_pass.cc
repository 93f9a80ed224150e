#include "list/sort_pass.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "list/line_slot.h"
#include "list/tag_key.h"

namespace vukro {
namespace {

constexpr std::size_t kRecord = RecordFile::kRecordSize;
constexpr std::uint8_t kEscape = 27;

// Records per block of the summary, and more when the list is long, so that
// the summary never exceeds kMaxBlocks entries.
constexpr std::uint64_t kMinBlockRecords = 32;
constexpr std::uint64_t kMaxBlocks = 8192;
// Records read at once: neighbouring blocks that have to be read go in one
// large read.
constexpr std::uint64_t kReadRecords = 512;
// Bytes of a key kept in a block's bound.
constexpr std::size_t kBoundPrefix = 22;

/// The TagKey of the line in `record`: its length, and the bytes (not yet
/// upper-cased) are the line's first ones.
std::size_t KeyLength(const std::uint8_t* line, std::size_t length) {
  const void* space = std::memchr(line, ' ', length);
  return space == nullptr
             ? length
             : static_cast<std::size_t>(static_cast<const std::uint8_t*>(space) - line);
}

/// The first 8 bytes of a key as one number, zero behind its end: keys whose
/// numbers differ are ordered as their numbers.
std::uint64_t KeyPrefix(const std::uint8_t* line, std::size_t keyLength) {
  std::uint64_t prefix = 0;
  const std::size_t n = std::min<std::size_t>(keyLength, 8);
  for (std::size_t i = 0; i < 8; ++i) {
    prefix <<= 8;
    if (i < n) prefix |= static_cast<std::uint8_t>(UpperChar(static_cast<char>(line[i])));
  }
  return prefix;
}

/// Upper-cases a key from its line into `out`.
std::string_view KeyInto(const std::uint8_t* line, std::size_t keyLength,
                         std::array<char, ShortString::kCapacity>& out) {
  for (std::size_t i = 0; i < keyLength; ++i) out[i] = UpperChar(static_cast<char>(line[i]));
  return {out.data(), keyLength};
}

/// A line by its place in the sort: key (as the line's first bytes, not yet
/// upper-cased) and slot.
struct LineRef {
  std::uint64_t prefix;
  std::uint64_t slot;
  const std::uint8_t* line;
  std::size_t keyLength;
};

/// The order of the sorted file: by TagKey, and of equal TagKeys the higher
/// slot (the later line) first.
bool Before(const LineRef& a, const LineRef& b) {
  if (a.prefix != b.prefix) return a.prefix < b.prefix;
  const std::size_t common = std::min(a.keyLength, b.keyLength);
  for (std::size_t i = 0; i < common; ++i) {
    const auto ca = static_cast<std::uint8_t>(UpperChar(static_cast<char>(a.line[i])));
    const auto cb = static_cast<std::uint8_t>(UpperChar(static_cast<char>(b.line[i])));
    if (ca != cb) return ca < cb;
  }
  if (a.keyLength != b.keyLength) return a.keyLength < b.keyLength;
  return a.slot > b.slot;
}

/// A lower bound for the unspent lines of one block that the sort does not
/// hold: the least of their keys cut to kBoundPrefix bytes. While the least
/// key fits whole, the bound is exact and carries that line's slot, so that
/// a run of equal keys spread over many blocks can be passed over too.
struct BlockBound {
  std::array<char, kBoundPrefix> prefix{};
  std::uint8_t length = 0;
  bool exact = true;
  bool none = true;  ///< no line left in the block
  std::uint64_t slot = 0;

  std::string_view view() const { return {prefix.data(), length}; }

  /// The bound of a block not read yet: below every line.
  static BlockBound Unknown() {
    BlockBound bound;
    bound.none = false;
    bound.slot = std::numeric_limits<std::uint64_t>::max();
    return bound;
  }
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

/// True when every line under bound `a` may come before every line under `b`.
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

/// A line the sort holds: its text lives in the reservoir's byte store at
/// `offset`, as a length byte and the characters.
struct Held {
  std::uint64_t prefix;
  std::uint64_t slot;
  std::uint32_t offset;
  std::uint8_t keyLength;
};

/// The sort's working state for one run of SortIndex. It holds a reservoir:
/// the lines that come next in tag order, as many as the limits allow. One
/// scan of the index file fills it; the passes then take their lines from it
/// until it runs dry, and only then is the file scanned again. Blocks of the
/// file whose bound shows that none of their lines can enter are not read.
class BoundedSort {
 public:
  BoundedSort(RecordFile& index, std::uint64_t records, const SortLimits& limits)
      : index_(index),
        records_(records),
        maxLines_(std::max<std::size_t>(limits.reservoirLines, 1)),
        maxBytes_(std::max<std::size_t>(limits.reservoirBytes, kRecord)),
        blockRecords_(kMinBlockRecords) {
    while (records_ > blockRecords_ * kMaxBlocks) blockRecords_ *= 2;
    blockCount_ = (records_ + blockRecords_ - 1) / blockRecords_;
    bounds_.assign(blockCount_, BlockBound::Unknown());
    ioRecords_ = std::max(kReadRecords, blockRecords_);
    io_.resize(std::min<std::uint64_t>(ioRecords_, std::max<std::uint64_t>(records_, 1)) * kRecord);
    // Room for a line beyond the limit, and slack so that compacting the
    // store frees a good part of it.
    // Not cleared: only the part that is used becomes resident.
    storeSize_ = maxBytes_ + maxBytes_ / 2 + kRecord;
    store_.reset(new std::uint8_t[storeSize_]);
    held_.reserve(std::min<std::uint64_t>(maxLines_, records_ + 1));
  }

  /// The next line in tag order into `out`; false when every line has been
  /// taken. `beforeScan` runs before the index file is scanned again, so that
  /// the lines taken so far can be marked spent first.
  template <typename BeforeScan>
  bool Next(Held& out, BeforeScan&& beforeScan) {
    if (next_ == held_.size()) {
      if (complete_) return false;
      beforeScan();
      Refill();
      if (held_.empty()) return false;
    }
    out = held_[next_++];
    return true;
  }

  /// The text of a held line.
  std::string_view LineOf(const Held& held) const {
    return {reinterpret_cast<const char*>(store_.get() + held.offset + 1), store_[held.offset]};
  }

 private:
  LineRef RefOf(const Held& held) const {
    return {held.prefix, held.slot, store_.get() + held.offset + 1, held.keyLength};
  }

  /// Puts the greatest held line on top of the heap.
  struct HeapOrder {
    const BoundedSort* sort;
    bool operator()(const Held& a, const Held& b) const {
      return Before(sort->RefOf(a), sort->RefOf(b));
    }
  };

  /// One scan: empties the reservoir, then fills it with the first lines in
  /// tag order that it can hold, and sorts them.
  void Refill() {
    held_.clear();
    next_ = 0;
    storeEnd_ = 0;
    heldBytes_ = 0;
    bounded_ = false;
    std::uint64_t block = 0;
    while (block < blockCount_) {
      if (!MayHoldNext(block)) {
        ++block;
        continue;
      }
      const std::uint64_t start = block;
      const std::uint64_t first = block * blockRecords_;
      while (block < blockCount_ && (block + 1) * blockRecords_ - first <= ioRecords_ &&
             MayHoldNext(block)) {
        ++block;
      }
      const std::uint64_t n = std::min(block * blockRecords_, records_) - first;
      index_.ReadRecords(first, n, io_.data());
      for (std::uint64_t b = start; b < block; ++b) ScanBlock(b, first);
    }
    // Nothing held back: the reservoir holds every line still to come.
    complete_ = !bounded_;
    std::sort_heap(held_.begin(), held_.end(), HeapOrder{this});
  }

  /// Offers the unspent lines of `block`, read into the buffer from record
  /// `first` on. The least line it keeps back becomes its bound.
  void ScanBlock(std::uint64_t block, std::uint64_t first) {
    bounds_[block] = BlockBound{};
    const std::uint64_t begin = block * blockRecords_;
    const std::uint64_t end = std::min(begin + blockRecords_, records_);
    LineRef least{};
    bool keptBack = false;
    for (std::uint64_t slot = begin; slot < end; ++slot) {
      const std::uint8_t* record = io_.data() + (slot - first) * kRecord;
      if (SlotIsSpent(record)) continue;
      const LineRef ref = RefOf(slot, record);
      if (Offer(ref)) continue;
      if (!keptBack || Before(ref, least)) least = ref;
      keptBack = true;
    }
    if (keptBack) {
      Cover(bounds_[block], KeyInto(least.line, least.keyLength, key_), least.slot);
    }
  }

  /// False when the block has no line, or none that can enter the reservoir.
  bool MayHoldNext(std::uint64_t block) {
    const BlockBound& bound = bounds_[block];
    if (bound.none) return false;
    if (!bounded_ || held_.empty()) return true;
    const Held& top = held_.front();
    return !CannotPrecede(bound, KeyInto(store_.get() + top.offset + 1, top.keyLength, key_),
                          top.slot);
  }

  /// The place in the sort of the line in `record`, at `slot`.
  static LineRef RefOf(std::uint64_t slot, const std::uint8_t* record) {
    const std::uint8_t* line = record + 1;
    const std::size_t keyLength = KeyLength(line, record[0]);
    return {KeyPrefix(line, keyLength), slot, line, keyLength};
  }

  /// Takes the line `ref` into the reservoir when it belongs among the lines
  /// held; false when it is kept back. A line pushed out lowers its block's
  /// bound.
  bool Offer(const LineRef& ref) {
    const std::uint8_t* record = ref.line - 1;
    const std::size_t need = 1 + record[0];
    // Once a line has been kept back, only lines before the greatest held
    // one may enter: every line outside must follow every line inside. To
    // make room, the greatest lines go, but never one before the new line.
    if (bounded_ && !Before(ref, RefOf(held_.front()))) return false;
    while (held_.size() == maxLines_ || heldBytes_ + need > maxBytes_) {
      if (!Before(ref, RefOf(held_.front()))) {
        bounded_ = true;
        return false;
      }
      DropGreatest();
    }
    if (storeEnd_ + need > storeSize_) Compact();
    const auto offset = static_cast<std::uint32_t>(storeEnd_);
    std::memcpy(store_.get() + offset, record, need);
    storeEnd_ += need;
    heldBytes_ += need;
    held_.push_back({ref.prefix, ref.slot, offset, static_cast<std::uint8_t>(ref.keyLength)});
    std::push_heap(held_.begin(), held_.end(), HeapOrder{this});
    return true;
  }

  /// Pushes the greatest held line out; it stays unspent for a later scan.
  void DropGreatest() {
    std::pop_heap(held_.begin(), held_.end(), HeapOrder{this});
    const Held dropped = held_.back();
    held_.pop_back();
    heldBytes_ -= 1 + store_[dropped.offset];
    Cover(bounds_[dropped.slot / blockRecords_],
          KeyInto(store_.get() + dropped.offset + 1, dropped.keyLength, key_), dropped.slot);
    bounded_ = true;
  }

  /// Moves the held lines' texts together at the front of the store.
  void Compact() {
    std::sort(held_.begin(), held_.end(),
              [](const Held& a, const Held& b) { return a.offset < b.offset; });
    std::size_t end = 0;
    for (Held& held : held_) {
      const std::size_t size = 1 + store_[held.offset];
      std::memmove(store_.get() + end, store_.get() + held.offset, size);
      held.offset = static_cast<std::uint32_t>(end);
      end += size;
    }
    storeEnd_ = end;
    std::make_heap(held_.begin(), held_.end(), HeapOrder{this});
  }

  RecordFile& index_;
  std::uint64_t records_;
  std::size_t maxLines_;
  std::size_t maxBytes_;
  std::uint64_t blockRecords_;
  std::uint64_t blockCount_ = 0;
  std::uint64_t ioRecords_ = 0;
  std::vector<BlockBound> bounds_;
  std::vector<std::uint8_t> io_;
  std::unique_ptr<std::uint8_t[]> store_;  // texts of the held lines
  std::size_t storeSize_ = 0;
  std::size_t storeEnd_ = 0;
  std::size_t heldBytes_ = 0;
  std::vector<Held> held_;  // a heap while scanning, then in tag order
  std::size_t next_ = 0;    // the first held line not yet taken
  bool bounded_ = false;    // a line was held back in this scan
  bool complete_ = false;   // the reservoir holds every line still to come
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
  slots.clear();
}

}  // namespace

SortOutcome SortIndex(RecordFile& index, RecordFile& sorted, ProgressDisplay& progress,
                      Console& console, bool chaosMode, std::uint8_t& tagWidth,
                      const SortLimits& limits) {
  progress.ShowStatus("Sortiere das Indexfile");
  progress.ResetBar();
  sorted.Recreate();
  progress.StartPass();

  BoundedSort sort(index, index.RecordCount(), limits);
  std::vector<std::uint64_t> emitted;
  emitted.reserve(kSortBufferSize);
  // The lines reach the sorted file before their records are spent.
  const auto markEmitted = [&] {
    sorted.Flush();
    MarkSpent(index, emitted);
  };
  for (;;) {
    int count = 0;
    Held held;
    while (count < kSortBufferSize && sort.Next(held, markEmitted)) {
      const std::string_view line = sort.LineOf(held);
      sorted.Append(LineSlot::FromLine(line));
      emitted.push_back(held.slot);
      if (!chaosMode && held.keyLength > tagWidth) tagWidth = held.keyLength;
      if (!line.empty()) progress.Report(static_cast<std::uint8_t>(line.front()));
      ++count;
    }
    markEmitted();
    // Escape counts even at the end of the pass that found nothing: the user
    // asked to stop, and the run then leaves the list as it was.
    if (count == 0) console.SettleKeys();
    if (console.KeyWaiting() && console.ReadKeyChar() == kEscape) return SortOutcome::kStopped;
    if (count == 0) return SortOutcome::kComplete;
  }
}

}  // namespace vukro
