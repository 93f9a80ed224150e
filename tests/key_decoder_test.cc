/*
 * Feeds bytes with made-up arrival times to a KeyDecoder and checks the key bytes that come out.
 * Time enters through the arguments of Feed, Tick and WaitMilliseconds, so no test sleeps and
 * limits can be hit to the millisecond. An ordinary key comes out as one byte, a cursor or
 * function key as a zero and its scan code. Table tests go through Decode, which uses a new
 * decoder for each input; tests of the waiting state drive a decoder by hand, because Decode shows
 * just the final keys.
 */
#include "screen/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vukro {
namespace {

using Clock = KeyDecoder::Clock;
using std::chrono::milliseconds;
constexpr auto kTimeout = KeyDecoder::kEscapeTimeout;
const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

std::vector<std::uint8_t> TakeAll(KeyDecoder& decoder) {
  std::vector<std::uint8_t> keys;
  while (decoder.HasKey()) keys.push_back(decoder.TakeKey());
  return keys;
}

// Feeds `bytes` one after the other, `gap` apart, starting at kStart; then
// lets the timeout pass and returns every key.
std::vector<std::uint8_t> Decode(std::string_view bytes, milliseconds gap = milliseconds(0)) {
  KeyDecoder decoder;
  Clock::time_point now = kStart;
  for (char b : bytes) {
    decoder.Feed(static_cast<std::uint8_t>(b), now);
    now += gap;
  }
  // By now the clock stands one gap past the last byte, so this Tick settles whatever is still
  // pending, even with a gap of 0. With "\x1b[A" and a gap of 49 ms, the bytes come at 0, 49 and
  // 98 ms and the Tick at 147 + 50 = 197 ms.
  decoder.Tick(now + kTimeout);
  return TakeAll(decoder);
}

using Keys = std::vector<std::uint8_t>;

// The sequence includes its ESC byte. Failure messages print from sequence + 1, which keeps the
// raw ESC off the terminal.
struct KeyCase {
  const char* sequence;
  std::uint8_t scanCode;
};

// Every cursor and function key in the forms terminals send them.
const KeyCase kKeyCases[] = {
    {"\x1b[A", 72},
    {"\x1b[B", 80},
    {"\x1b[C", 77},
    {"\x1b[D", 75},
    {"\x1bOA", 72},
    {"\x1bOB", 80},
    {"\x1bOC", 77},
    {"\x1bOD", 75},
    {"\x1b[H", 71},
    {"\x1b[F", 79},
    {"\x1bOH", 71},
    {"\x1bOF", 79},
    {"\x1b[1~", 71},
    {"\x1b[2~", 82},
    {"\x1b[3~", 83},
    {"\x1b[4~", 79},
    {"\x1b[5~", 73},
    {"\x1b[6~", 81},
    {"\x1b[7~", 71},
    {"\x1b[8~", 79},
    {"\x1bOP", 59},
    {"\x1bOQ", 60},
    {"\x1bOR", 61},
    {"\x1bOS", 62},
    {"\x1b[11~", 59},
    {"\x1b[12~", 60},
    {"\x1b[13~", 61},
    {"\x1b[14~", 62},
    {"\x1b[15~", 63},
    {"\x1b[17~", 64},
    {"\x1b[18~", 65},
    {"\x1b[19~", 66},
    {"\x1b[20~", 67},
    {"\x1b[21~", 68},
    {"\x1b[23~", 133},
    {"\x1b[24~", 134},
    {"\x1b[[A", 59},
    {"\x1b[[B", 60},
    {"\x1b[[C", 61},
    {"\x1b[[D", 62},
    {"\x1b[[E", 63},
    // With Shift, Alt or Ctrl held, the key is still the key.
    {"\x1b[1;5A", 72},
    {"\x1b[1;2B", 80},
    {"\x1b[1;3C", 77},
    {"\x1b[1;6D", 75},
    {"\x1b[1;5H", 71},
    {"\x1b[1;2F", 79},
    {"\x1b[1;2P", 59},
    {"\x1b[1;5S", 62},
    {"\x1b[3;5~", 83},
    {"\x1b[5;3~", 73},
    {"\x1b[15;2~", 63},
    {"\x1b[24;5~", 134},
};

TEST(KeyDecoder, CursorAndFunctionKeysBecomeZeroAndTheirScanCode) {
  for (const KeyCase& c : kKeyCases) {
    EXPECT_EQ(Decode(c.sequence), (Keys{0, c.scanCode})) << "sequence ESC" << (c.sequence + 1);
  }
}

TEST(KeyDecoder, SequencesSplitByteByByteDecodeTheSame) {
  // Each byte comes just inside the timeout after the one before; the whole
  // sequence takes far longer than one timeout.
  for (const KeyCase& c : kKeyCases) {
    // The last byte of "\x1b[15~" comes 4 * 49 = 196 ms after its ESC, so a limit measured from
    // the ESC alone would fail here.
    EXPECT_EQ(Decode(c.sequence, kTimeout - milliseconds(1)), (Keys{0, c.scanCode}))
        << "sequence ESC" << (c.sequence + 1);
  }
}

TEST(KeyDecoder, ASequenceIsCompleteAsSoonAsItsLastByteArrives) {
  KeyDecoder decoder;
  // No time passes and no Tick follows, so the final byte alone must complete the key.
  for (char b : std::string_view("\x1b[2")) decoder.Feed(static_cast<std::uint8_t>(b), kStart);
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed('~', kStart);
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(TakeAll(decoder), (Keys{0, 82}));
}

TEST(KeyDecoder, NoSequenceEverGivesEscapeWhateverItsTiming) {
  // Sequences cut short by the timeout anywhere after their introducer are
  // dropped; a sequence that completes in time is its key.
  for (const KeyCase& c : kKeyCases) {
    std::string_view sequence = c.sequence;
    // The cut starts at 2 because a single byte would be a lone ESC, which rightly gives 27. It
    // stops short of the full length, so each input is an unfinished sequence.
    for (std::size_t cut = 2; cut < sequence.size(); ++cut) {
      KeyDecoder decoder;
      for (std::size_t i = 0; i < cut; ++i) {
        decoder.Feed(static_cast<std::uint8_t>(sequence[i]), kStart);
      }
      decoder.Tick(kStart + kTimeout);
      for (std::uint8_t key : TakeAll(decoder)) {
        EXPECT_NE(key, 27) << "sequence ESC" << (c.sequence + 1) << " cut after " << cut;
      }
    }
  }
}

TEST(KeyDecoder, LoneEscapeBecomesEscapeExactlyWhenTheTimeoutPasses) {
  KeyDecoder decoder;
  decoder.Feed(27, kStart);
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.Deadline(), kStart + kTimeout);
  // The limit is inclusive: one millisecond before the deadline nothing is decided, at the
  // deadline the key is there.
  decoder.Tick(kStart + kTimeout - milliseconds(1));
  EXPECT_FALSE(decoder.HasKey());
  decoder.Tick(kStart + kTimeout);
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(TakeAll(decoder), (Keys{27}));
}

TEST(KeyDecoder, AReaderWaitsExactlyUntilThePendingEscapeIsDecided) {
  using std::chrono::microseconds;
  KeyDecoder decoder;
  EXPECT_EQ(decoder.WaitMilliseconds(kStart), -1) << "nothing pending: no limit";
  decoder.Feed(27, kStart);
  struct Case {
    Clock::duration since;  // from the Escape to now
    int wait;
  };
  // Parts of a millisecond round up: a shorter wait would wake too early.
  const Case cases[] = {
      {milliseconds(0), 50},           {microseconds(100), 50}, {milliseconds(49), 1},
      {kTimeout - microseconds(1), 1}, {kTimeout, 0},           {kTimeout * 3, 0},
  };
  // After 100 us, 49.9 ms remain and round up to 50; 1 us before the timeout rounds up to 1. Past
  // the timeout the wait stays 0, since a negative number could be mistaken for the -1 that means
  // no limit.
  for (const Case& c : cases) {
    const Clock::time_point now = kStart + c.since;
    EXPECT_EQ(decoder.WaitMilliseconds(now), c.wait)
        << std::chrono::duration_cast<microseconds>(c.since).count() << " us";
    // Whoever waits that long finds the key decided.
    KeyDecoder copy = decoder;
    // Ticking a copy leaves the original's Escape pending for the next case.
    copy.Tick(now + milliseconds(c.wait));
    EXPECT_FALSE(copy.Pending());
    EXPECT_EQ(TakeAll(copy), (Keys{27}));
  }
  decoder.Tick(kStart + kTimeout);
  EXPECT_EQ(decoder.WaitMilliseconds(kStart + kTimeout), -1);
}

TEST(KeyDecoder, TheTimeoutDecidesBetweenEscapeAndASequence) {
  struct Case {
    const char* name;
    milliseconds gap;  // between ESC and "[", and between "[" and "A"
    Keys expected;
  };
  const Case cases[] = {
      {"just before the timeout", kTimeout - milliseconds(1), {0, 72}},
      {"at the timeout", kTimeout, {27, '[', 'A'}},
      {"well after", kTimeout * 4, {27, '[', 'A'}},
  };
  for (const Case& c : cases) {
    // Decode calls Tick just once, after the last byte, so Feed itself has to notice that the
    // timeout has passed. With a gap of 50 ms, "[" arrives exactly at the deadline: the Escape
    // becomes a key first, and "[" and "A" are then ordinary bytes.
    EXPECT_EQ(Decode("\x1b[A", c.gap), c.expected) << c.name;
  }
}

TEST(KeyDecoder, EscapeAndAnOrdinaryKeyInsideTheTimeoutAreTwoKeys) {
  KeyDecoder decoder;
  decoder.Feed(27, kStart);
  decoder.Feed('x', kStart + milliseconds(1));
  // No waiting for the timeout: "x" cannot start a sequence.
  EXPECT_FALSE(decoder.Pending());
  EXPECT_EQ(TakeAll(decoder), (Keys{27, 'x'}));
}

TEST(KeyDecoder, TwoEscapesAreTwoEscapeKeys) {
  EXPECT_EQ(Decode("\x1b\x1b"), (Keys{27, 27}));
  // The second ESC cannot continue the first, so the first is a key at once and the second opens
  // the sequence for 80.
  EXPECT_EQ(Decode("\x1b\x1b[B"), (Keys{27, 0, 80}));
}

TEST(KeyDecoder, UnknownSequencesAreDropped) {
  const char* cases[] = {
      "\x1b[99~", "\x1b[9~", "\x1b[16~", "\x1b[22~", "\x1b[Z",   "\x1b[?1h",
      "\x1bOx",   "\x1bO~",  "\x1b[>0c", "\x1b[[Z",  "\x1b[;5~", "\x1b[123456789012~",
  };
  for (const char* sequence : cases) {
    // The "q" shows where the decoder thinks the sequence ends: stopping too early would let some
    // of its bytes through as keys, stopping too late would swallow the "q". The twelve-digit
    // parameter does not fit in 32 bits and must still be dropped cleanly.
    std::string input = std::string(sequence) + "q";
    EXPECT_EQ(Decode(input), (Keys{'q'})) << "sequence ESC" << (sequence + 1);
  }
}

TEST(KeyDecoder, ASequenceBrokenByAControlByteKeepsThatByte) {
  EXPECT_EQ(Decode("\x1b[1\r"), (Keys{13}));
  // An ESC inside a sequence abandons it and starts a new one, so the keys are those of "\x1b[A"
  // alone.
  EXPECT_EQ(Decode("\x1b[1\x1b[A"), (Keys{0, 72}));
}

TEST(KeyDecoder, OtherBytesPassThroughUnchanged) {
  // NUL and ESC are left out because they do not pass through as a single unchanged byte at once;
  // other tests cover them.
  for (int b = 1; b < 256; ++b) {
    if (b == 27) continue;
    EXPECT_EQ(Decode(std::string(1, static_cast<char>(b))), (Keys{static_cast<std::uint8_t>(b)}))
        << "byte " << b;
  }
}

TEST(KeyDecoder, NulComesWithItsScanCodeSoTheZeroIsNeverAlone) {
  // The explicit length is needed: a string_view made from the bare literal would end at the NUL
  // and be empty.
  EXPECT_EQ(Decode(std::string_view("\0", 1)), (Keys{0, 3}));
}

TEST(KeyDecoder, KeysKeepTheirOrder) {
  EXPECT_EQ(Decode("a\x1b[Bb\x1bOPc"), (Keys{'a', 0, 80, 'b', 0, 59, 'c'}));
}

TEST(KeyDecoder, EachByteOfASequenceRestartsTheTimeout) {
  KeyDecoder decoder;
  decoder.Feed(27, kStart);
  decoder.Feed('[', kStart + milliseconds(40));
  EXPECT_EQ(decoder.Deadline(), kStart + milliseconds(40) + kTimeout);
  // 60 ms is past the first deadline of 50 ms but before the one that "[" moved to 90 ms, so the
  // sequence must survive this Tick and accept "D" at 80 ms.
  decoder.Tick(kStart + milliseconds(60));
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed('D', kStart + milliseconds(80));
  EXPECT_EQ(TakeAll(decoder), (Keys{0, 75}));
}

}  // namespace
}  // namespace vukro
