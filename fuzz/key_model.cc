#include "key_model.h"

#include <algorithm>
#include <map>
#include <optional>

namespace vukro::fuzzing {
namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::size_t kLongestSequence = 16;

bool IsParameterByte(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool IsFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// The PC scan code that ESC `intro` `middle` `final` names, if any.
std::optional<std::uint8_t> ScanCodeOf(char intro, std::string_view middle, char final) {
  // The Linux console's F1 to F5.
  if (intro == '[' && middle == "[") {
    if (final >= 'A' && final <= 'E') return static_cast<std::uint8_t>(59 + (final - 'A'));
    return std::nullopt;
  }
  for (char c : middle) {
    if (!IsDigit(c) && c != ';') return std::nullopt;
  }
  if (final == '~') {
    // ESC [ number ~, perhaps with "; modifiers" behind the number.
    if (intro != '[' || middle.empty() || !IsDigit(middle[0])) return std::nullopt;
    int number = 0;
    for (std::size_t i = 0; i < middle.size() && IsDigit(middle[i]); ++i) {
      number = std::min(number * 10 + (middle[i] - '0'), 1000);
    }
    static const std::map<int, std::uint8_t> kByNumber = {
        {1, 71},  {2, 82},  {3, 83},  {4, 79},  {5, 73},   {6, 81},  {7, 71},
        {8, 79},  {11, 59}, {12, 60}, {13, 61}, {14, 62},  {15, 63}, {17, 64},
        {18, 65}, {19, 66}, {20, 67}, {21, 68}, {23, 133}, {24, 134}};
    const auto found = kByNumber.find(number);
    if (found == kByNumber.end()) return std::nullopt;
    return found->second;
  }
  // ESC [ letter or ESC O letter, modifiers or not.
  static const std::map<char, std::uint8_t> kByLetter = {{'A', 72}, {'B', 80}, {'C', 77}, {'D', 75},
                                                         {'H', 71}, {'F', 79}, {'P', 59}, {'Q', 60},
                                                         {'R', 61}, {'S', 62}};
  const auto found = kByLetter.find(final);
  if (found == kByLetter.end()) return std::nullopt;
  return found->second;
}

}  // namespace

ModelBurst ModelKeysOfBurst(std::string_view burst) {
  const std::size_t n = burst.size();
  ModelBurst out;
  out.waitingAfter.assign(n, false);
  const auto byteAt = [&](std::size_t i) { return static_cast<std::uint8_t>(burst[i]); };
  const auto emit = [&](std::uint8_t key, std::size_t at) { out.keys.push_back({key, at}); };

  std::size_t i = 0;
  while (i < n) {
    if (byteAt(i) != kEscape) {
      if (byteAt(i) == 0) {
        emit(0, i);
        emit(3, i);
      } else {
        emit(byteAt(i), i);
      }
      ++i;
      continue;
    }
    out.waitingAfter[i] = true;
    if (i + 1 == n) {  // the pause decides
      emit(kEscape, n);
      break;
    }
    const char intro = burst[i + 1];
    if (intro != '[' && intro != 'O') {
      // Escape, then a key of its own, which is read anew.
      emit(kEscape, i + 1);
      ++i;
      continue;
    }
    out.waitingAfter[i + 1] = true;
    std::size_t j = i + 2;
    if (intro == '[' && j < n && burst[j] == '[') {  // ESC [ [ goes on
      out.waitingAfter[j] = true;
      ++j;
    }
    for (;; ++j) {
      if (j == n) {  // unfinished at the pause: dropped
        i = n;
        break;
      }
      if (IsFinalByte(byteAt(j))) {
        if (auto code = ScanCodeOf(intro, burst.substr(i + 2, j - i - 2), burst[j])) {
          emit(0, j);
          emit(*code, j);
        }
        i = j + 1;
        break;
      }
      if (!IsParameterByte(byteAt(j))) {  // dropped, and this byte read anew
        i = j;
        break;
      }
      if (j - i + 1 > kLongestSequence) {  // too long to be a key: dropped
        i = j + 1;
        break;
      }
      out.waitingAfter[j] = true;
    }
  }
  return out;
}

}  // namespace vukro::fuzzing
