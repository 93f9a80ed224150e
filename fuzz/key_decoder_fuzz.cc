// Feeds the key decoder arbitrary bytes at arbitrary moments, with Ticks in
// between, and checks it after every step against the plain model: the
// same keys, each as soon as it is decided and not before, a pending state
// exactly while bytes wait to be decided, and a deadline and a wait that
// decide them on time.
//
// The input is a list of two-byte events. The first byte's low seven bits
// are the time since the event before, in half milliseconds (0 to 63.5 ms,
// across the 50 ms timeout); its high bit makes the event a Tick instead
// of the arrival of the second byte.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "key_model.h"
#include "screen/key_decoder.h"

namespace {

using vukro::KeyDecoder;
using vukro::fuzzing::Check;
using vukro::fuzzing::ModelBurst;
using Clock = KeyDecoder::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr auto kTimeout = KeyDecoder::kEscapeTimeout;

struct Event {
  Clock::time_point at;
  bool tick;
  std::uint8_t byte;
};

/// The model's view of the bytes: bursts split where a byte comes at least
/// the timeout after the one before.
struct Expected {
  std::vector<ModelBurst> bursts;
  std::vector<std::size_t> keysBefore;  ///< of each burst: the keys of all bursts before it
  std::vector<std::uint8_t> keys;       ///< every key, in order
};

Expected ModelOf(const std::vector<Event>& events) {
  std::vector<std::string> bursts;
  Clock::time_point last{};
  for (const Event& event : events) {
    if (event.tick) continue;
    if (bursts.empty() || event.at - last >= kTimeout) bursts.emplace_back();
    bursts.back().push_back(static_cast<char>(event.byte));
    last = event.at;
  }
  Expected expected;
  for (const std::string& burst : bursts) {
    expected.keysBefore.push_back(expected.keys.size());
    expected.bursts.push_back(vukro::fuzzing::ModelKeysOfBurst(burst));
    for (const auto& key : expected.bursts.back().keys) expected.keys.push_back(key.key);
  }
  return expected;
}

/// The keys of `burst` decided once its byte `index` has arrived.
std::size_t KeysDecidedBy(const ModelBurst& burst, std::size_t index) {
  // The model decides its keys in order.
  const auto end = std::partition_point(burst.keys.begin(), burst.keys.end(),
                                        [&](const auto& key) { return key.decidedAt <= index; });
  return static_cast<std::size_t>(end - burst.keys.begin());
}

/// What a reader that waits as the decoder says finds: every waiting byte
/// decided at the end of the wait, and not a millisecond earlier.
void CheckTheWait(const KeyDecoder& decoder, Clock::time_point now, Clock::time_point lastByte) {
  const int wait = decoder.WaitMilliseconds(now);
  if (!decoder.Pending()) {
    Check(wait == -1, "a wait limit with nothing pending");
    return;
  }
  Check(decoder.Deadline() == lastByte + kTimeout,
        "the deadline is not the timeout after the last byte");
  Check(wait >= 0, "no wait limit while a byte is pending");
  KeyDecoder atTheEnd = decoder;
  atTheEnd.Tick(now + milliseconds(wait));
  Check(!atTheEnd.Pending(), "still pending at the end of the wait");
  if (wait > 0) {
    KeyDecoder early = decoder;
    early.Tick(now + milliseconds(wait - 1));
    Check(early.Pending(), "decided a millisecond before the end of the wait");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<Event> events;
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    now += microseconds(500 * (data[i] & 0x7F));
    events.push_back({now, (data[i] & 0x80) != 0, data[i + 1]});
  }
  const Expected expected = ModelOf(events);

  KeyDecoder decoder;
  std::vector<std::uint8_t> got;
  const auto takeKeys = [&] {
    while (decoder.HasKey()) {
      Check(got.size() < expected.keys.size(), "a key the model does not have");
      const std::uint8_t key = decoder.TakeKey();
      Check(key == expected.keys[got.size()], "a key differs from the model's");
      got.push_back(key);
    }
  };
  std::size_t burst = 0;
  std::size_t index = 0;  // of the last byte in its burst
  bool anyByte = false;
  Clock::time_point lastByte{};
  for (const Event& event : events) {
    bool waiting = false;
    std::size_t decided = 0;
    if (event.tick) {
      decoder.Tick(event.at);
      if (anyByte) {
        const ModelBurst& current = expected.bursts[burst];
        const bool paused = event.at - lastByte >= kTimeout;
        decided = expected.keysBefore[burst] +
                  (paused ? current.keys.size() : KeysDecidedBy(current, index));
        waiting = !paused && current.waitingAfter[index];
      }
    } else {
      if (anyByte && event.at - lastByte >= kTimeout) {
        ++burst;
        index = 0;
      } else if (anyByte) {
        ++index;
      }
      anyByte = true;
      lastByte = event.at;
      decoder.Feed(event.byte, event.at);
      const ModelBurst& current = expected.bursts[burst];
      decided = expected.keysBefore[burst] + KeysDecidedBy(current, index);
      waiting = current.waitingAfter[index];
    }
    takeKeys();
    Check(got.size() == decided, "a key came sooner or later than the model decides it");
    Check(decoder.Pending() == waiting, "pending differs from the model's waiting bytes");
    CheckTheWait(decoder, event.at, lastByte);
  }
  // A pause after the last event decides everything.
  decoder.Tick(std::max(now, lastByte + kTimeout));
  takeKeys();
  Check(got.size() == expected.keys.size(), "keys missing after the last pause");
  Check(!decoder.Pending(), "still pending after the last pause");
  return 0;
}
