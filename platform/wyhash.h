// Wyhash, final version 4.2, with its default secret: the one-shot hash that
// names per-book files (seed 0 of a path) and a streaming form with the same
// result for data fed in pieces. The streaming form keeps the three 64-bit
// lanes of the 48-byte rounds and can start them at any value.
#pragma once
#include <cstddef>
#include <cstdint>

uint64_t wyhash(const void* data, size_t length, uint64_t seed);

// The lane value the one-shot hash starts from for seed.
uint64_t wyhash_seed_state(uint64_t seed);

struct WyhashStream {
  uint64_t lanes[3];
  uint64_t total;      // bytes fed
  uint8_t buffer[48];  // bytes not yet taken by a round
  size_t buffered;
  uint8_t tail[16];  // last 16 bytes of the last round, for short endings
};

// Start all three lanes at lane_start (wyhash_seed_state(seed) gives the
// one-shot result for that seed).
void wyhash_stream_init(WyhashStream* stream, uint64_t lane_start);
void wyhash_stream_update(WyhashStream* stream, const void* data, size_t length);
uint64_t wyhash_stream_final(const WyhashStream* stream);
