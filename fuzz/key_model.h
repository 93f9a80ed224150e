#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vukro::fuzzing {

/// A plain model of the key decoder, written apart from it, to check it
/// against. It sees the bytes in bursts: each byte of a burst arrives less
/// than the Escape timeout after the one before, and a pause of at least the
/// timeout follows the burst. Nothing in one burst bears on the next.

/// One key byte that a burst decodes to, and when it is known.
struct ModelKey {
  std::uint8_t key;
  /// The index of the byte whose arrival decides it; the burst's size when
  /// only the pause after the burst does.
  std::size_t decidedAt;
};

/// What a burst decodes to.
struct ModelBurst {
  /// The key bytes, in order.
  std::vector<ModelKey> keys;
  /// For each byte: whether, once it has arrived, some bytes so far wait to
  /// be decided (an Escape or a sequence not finished yet).
  std::vector<bool> waitingAfter;
};

/// Decodes `burst` by the rules of a PC keyboard on a terminal: a byte
/// stands for itself (NUL for 0 and 3); an Escape alone, at the end of the
/// burst or before a byte other than '[' and 'O', is the Escape key; ESC '['
/// or ESC 'O', parameter bytes and a final byte make a sequence that names a
/// cursor or function key (0 and its scan code) or nothing; a sequence cut
/// by another byte is dropped and that byte read anew, and one that grows
/// past 16 bytes or ends with the burst is dropped.
ModelBurst ModelKeysOfBurst(std::string_view burst);

}  // namespace vukro::fuzzing
