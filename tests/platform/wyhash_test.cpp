/*
 * Checks wyhash against fixed expected hashes, then checks the streaming interface against the
 * one-shot function. The stream is started from a seed state, fed with update calls in pieces, and
 * read with final. The last test shows that final can be called more than once, and that the
 * starting state changes the result.
 */
#include "platform/wyhash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

// The vectors published with the reference implementation (seed = index).
TEST(Wyhash, PublishedVectors) {
  struct Case {
    const char* text;
    uint64_t seed;
    uint64_t expected;
  };
  const Case cases[] = {
      {"", 0, 0x93228a4de0eec5a2ull},
      {"a", 1, 0xc5bac3db178713c4ull},
      {"abc", 2, 0xa97f2f7b1d9b3314ull},
      {"message digest", 3, 0x786d1f1df3801df4ull},
      {"abcdefghijklmnopqrstuvwxyz", 4, 0xdca5a8138ad37c87ull},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 5, 0xb9e734f117cfaf70ull},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", 6,
       0x6cc5eab49a92d617ull},
  };
  for (const Case& c : cases) {
    // strlen leaves out the terminating zero, so the empty case hashes zero bytes.
    EXPECT_EQ(wyhash(c.text, std::strlen(c.text), c.seed), c.expected) << '"' << c.text << "\" seed " << c.seed;
  }
}

// Fed in any pieces from the seed's lane value, the stream gives the one-shot
// result, across the small-key, 16-byte and 48-byte round boundaries.
TEST(Wyhash, StreamMatchesOneShotForEveryLengthAndSplit) {
  std::mt19937 rng(7);
  std::vector<uint8_t> data(400);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  for (uint64_t seed : {0ull, 0x1234ull}) {
    for (size_t length = 0; length <= data.size(); length++) {
      uint64_t expected = wyhash(data.data(), length, seed);
      // With length + 1 the whole input goes in one update, or in none when length is 0. For
      // length 100 and piece 47, the calls carry 47, 47 and 6 bytes.
      for (size_t piece : {size_t{1}, size_t{7}, size_t{16}, size_t{47}, size_t{48}, size_t{100}, length + 1}) {
        WyhashStream s;
        wyhash_stream_init(&s, wyhash_seed_state(seed));
        for (size_t at = 0; at < length; at += piece) {
          // Clips the last piece to the bytes left.
          size_t n = length - at < piece ? length - at : piece;
          wyhash_stream_update(&s, data.data() + at, n);
        }
        ASSERT_EQ(wyhash_stream_final(&s), expected) << "length " << length << " pieces of " << piece;
      }
    }
  }
}

TEST(Wyhash, StreamFinalDoesNotConsumeTheState) {
  WyhashStream s;
  wyhash_stream_init(&s, 0xad5bdefb69d8a063ull);
  const std::string text(70, 'x');
  wyhash_stream_update(&s, text.data(), text.size());
  uint64_t first = wyhash_stream_final(&s);
  // Calling final a second time gives the same value, so final reads the state without changing
  // it.
  EXPECT_EQ(wyhash_stream_final(&s), first);
  WyhashStream other;
  wyhash_stream_init(&other, wyhash_seed_state(0));
  wyhash_stream_update(&other, text.data(), text.size());
  // The same 70 bytes hash differently from the seed-0 state, so this starting lane value gives a
  // different result.
  EXPECT_NE(wyhash_stream_final(&other), first);
}
