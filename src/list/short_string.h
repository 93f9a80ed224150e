#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vukro {

/// A string of at most 255 single-byte characters, held as a length byte and
/// 255 character bytes: the in-memory form of a line, a key or a screen text.
/// Anything longer is cut to 255 characters without complaint.
class ShortString {
 public:
  static constexpr std::size_t kCapacity = 255;

  ShortString() = default;
  /// Takes the first 255 bytes of `text`.
  ShortString(std::string_view text);  // NOLINT(google-explicit-constructor)

  std::size_t size() const { return length_; }
  bool empty() const { return length_ == 0; }
  const char* data() const { return reinterpret_cast<const char*>(chars_.data()); }
  std::string_view view() const { return {data(), length_}; }
  std::string str() const { return std::string(view()); }
  std::uint8_t operator[](std::size_t i) const { return chars_[i]; }

  /// Replaces the content; the rest is cut at 255 characters.
  void Assign(std::string_view text);
  /// Appends as much of `text` as still fits.
  void Append(std::string_view text);
  /// Appends one byte if it still fits.
  void Append(char ch);
  /// Drops the first `count` characters (all of them when count >= size()).
  void DropFront(std::size_t count);
  void Clear() { length_ = 0; }

  friend bool operator==(const ShortString& a, const ShortString& b) {
    return a.view() == b.view();
  }

 private:
  std::uint8_t length_ = 0;
  std::array<std::uint8_t, kCapacity> chars_{};
};

}  // namespace vukro
