#include "screen/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace vukro {

namespace {

constexpr std::uint8_t kEsc = 27;
// A sequence longer than this is noise, not a key.
constexpr std::size_t kMaxSequence = 16;

// PC scan codes of the keys the terminal sends as sequences.
constexpr std::uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79,
                       kIns = 82, kDel = 83, kPgUp = 73, kPgDn = 81, kF1 = 59, kF6 = 64, kF11 = 133,
                       kF12 = 134;

// The key of a letter-final sequence (ESC [ A, ESC O P, ESC [ 1 ; 5 A).
std::optional<std::uint8_t> LetterKey(char final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF1 + 1;
    case 'R':
      return kF1 + 2;
    case 'S':
      return kF1 + 3;
    default:
      return std::nullopt;
  }
}

// The key of ESC [ n ~ (and ESC [ n ; m ~ with a modifier).
std::optional<std::uint8_t> TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      break;
  }
  if (n >= 11 && n <= 15) return static_cast<std::uint8_t>(kF1 + (n - 11));
  if (n >= 17 && n <= 21) return static_cast<std::uint8_t>(kF6 + (n - 17));
  return std::nullopt;
}

bool IsParameter(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// What a complete sequence means: a scan code, or nothing (dropped).
std::optional<std::uint8_t> KeyOf(const std::string& seq) {
  char intro = seq[1];
  char final = seq.back();
  std::string params = seq.substr(2, seq.size() - 3);
  if (intro == '[' && params == "[") {
    // The Linux console's F1..F5: ESC [ [ A .. E.
    if (final >= 'A' && final <= 'E') return static_cast<std::uint8_t>(kF1 + (final - 'A'));
    return std::nullopt;
  }
  for (char c : params) {
    if (!(c >= '0' && c <= '9') && c != ';') return std::nullopt;  // private or odd forms
  }
  if (final == '~') {
    if (intro != '[' || params.empty() || params[0] == ';') return std::nullopt;
    int n = 0;
    for (std::size_t i = 0; i < params.size() && params[i] != ';' && n < 100; ++i) {
      n = n * 10 + (params[i] - '0');
    }
    return TildeKey(n);
  }
  return LetterKey(final);
}

}  // namespace

void KeyDecoder::Feed(std::uint8_t byte, Clock::time_point now) {
  Tick(now);
  if (pending_.empty()) {
    if (byte == kEsc) {
      pending_.push_back(static_cast<char>(byte));
      pendingSince_ = now;
    } else if (byte == 0) {
      // Ctrl-@ sends NUL; the PC gives 0 and scan code 3 for it, so the
      // 0 is never left without its scan code.
      ready_.push_back(0);
      ready_.push_back(3);
    } else {
      ready_.push_back(byte);
    }
    return;
  }
  pending_.push_back(static_cast<char>(byte));
  pendingSince_ = now;
  Decode(false);
}

void KeyDecoder::Tick(Clock::time_point now) {
  if (!pending_.empty() && now >= Deadline()) Decode(true);
}

int KeyDecoder::WaitMilliseconds(Clock::time_point now) const {
  if (!Pending()) return -1;
  // Rounded up, so that a wait of that long always reaches the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline() - now);
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

std::uint8_t KeyDecoder::TakeKey() {
  std::uint8_t key = ready_.front();
  ready_.pop_front();
  return key;
}

// Looks at the pending bytes, which start with ESC. `final` is true when
// their timeout has passed and no more bytes will belong to them.
void KeyDecoder::Decode(bool final) {
  if (pending_.size() == 1) {
    if (final) {
      ready_.push_back(kEsc);
      pending_.clear();
    }
    return;
  }
  auto second = static_cast<std::uint8_t>(pending_[1]);
  if (second != '[' && second != 'O') {
    // Escape, then an ordinary key typed quickly after it.
    ready_.push_back(kEsc);
    pending_.clear();
    if (second == kEsc) {
      pending_.push_back(static_cast<char>(kEsc));
    } else {
      Feed(second, pendingSince_);
    }
    return;
  }
  auto last = static_cast<std::uint8_t>(pending_.back());
  bool linuxF = second == '[' && pending_.size() == 3 && last == '[';
  if (pending_.size() > 2 && !linuxF) {
    if (IsFinal(last)) {
      if (auto key = KeyOf(pending_)) {
        ready_.push_back(0);
        ready_.push_back(*key);
      }
      pending_.clear();
      return;
    }
    if (!IsParameter(last) || pending_.size() > kMaxSequence) {
      // Not a sequence after all: drop what came so far and take a stray
      // byte on its own.
      pending_.clear();
      if (!IsParameter(last)) Feed(last, pendingSince_);
      return;
    }
  }
  // A started sequence that times out unfinished is dropped: it was a key
  // whose bytes came slowly, and it must not pass for Escape.
  if (final) pending_.clear();
}

}  // namespace vukro
