// Written from the published algorithm. Little-endian reads through memcpy;
// the 128-bit product comes from the compiler's unsigned __int128.
#include "platform/wyhash.h"

#include <cstring>

namespace {

constexpr uint64_t kSecret[4] = {0x2d358dccaa6c78a5ull, 0x8bb84b93962eacc9ull, 0x4b33a62ed433d4a3ull,
                                 0x4d5a2da51de1aa47ull};

inline void wy_mum(uint64_t* a, uint64_t* b) {
  unsigned __int128 r = static_cast<unsigned __int128>(*a) * *b;
  *a = static_cast<uint64_t>(r);
  *b = static_cast<uint64_t>(r >> 64);
}

inline uint64_t wy_mix(uint64_t a, uint64_t b) {
  wy_mum(&a, &b);
  return a ^ b;
}

inline uint64_t wy_r8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint64_t wy_r4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline uint64_t wy_r3(const uint8_t* p, size_t k) {
  return (static_cast<uint64_t>(p[0]) << 16) | (static_cast<uint64_t>(p[k >> 1]) << 8) | p[k - 1];
}

// Keys of at most 16 bytes.
inline void wy_small(const uint8_t* p, size_t len, uint64_t* a, uint64_t* b) {
  if (len >= 4) {
    *a = (wy_r4(p) << 32) | wy_r4(p + ((len >> 3) << 2));
    *b = (wy_r4(p + len - 4) << 32) | wy_r4(p + len - 4 - ((len >> 3) << 2));
  } else if (len > 0) {
    *a = wy_r3(p, len);
    *b = 0;
  } else {
    *a = *b = 0;
  }
}

inline void wy_round(uint64_t lanes[3], const uint8_t* p) {
  lanes[0] = wy_mix(wy_r8(p) ^ kSecret[1], wy_r8(p + 8) ^ lanes[0]);
  lanes[1] = wy_mix(wy_r8(p + 16) ^ kSecret[2], wy_r8(p + 24) ^ lanes[1]);
  lanes[2] = wy_mix(wy_r8(p + 32) ^ kSecret[3], wy_r8(p + 40) ^ lanes[2]);
}

// The 16-byte steps after the rounds, then the last 16 bytes as a and b
// (p - 16 .. p - 1 may belong to data already taken).
inline void wy_tail(const uint8_t* p, size_t i, uint64_t* state, uint64_t* a, uint64_t* b) {
  while (i > 16) {
    *state = wy_mix(wy_r8(p) ^ kSecret[1], wy_r8(p + 8) ^ *state);
    i -= 16;
    p += 16;
  }
  *a = wy_r8(p + i - 16);
  *b = wy_r8(p + i - 8);
}

inline uint64_t wy_finish(uint64_t a, uint64_t b, uint64_t state, uint64_t length) {
  a ^= kSecret[1];
  b ^= state;
  wy_mum(&a, &b);
  return wy_mix(a ^ kSecret[0] ^ length, b ^ kSecret[1]);
}

}  // namespace

uint64_t wyhash_seed_state(uint64_t seed) { return seed ^ wy_mix(seed ^ kSecret[0], kSecret[1]); }

uint64_t wyhash(const void* data, size_t length, uint64_t seed) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t state = wyhash_seed_state(seed);
  uint64_t a, b;
  if (length <= 16) {
    wy_small(p, length, &a, &b);
  } else {
    size_t i = length;
    if (i >= 48) {
      uint64_t lanes[3] = {state, state, state};
      do {
        wy_round(lanes, p);
        p += 48;
        i -= 48;
      } while (i >= 48);
      state = lanes[0] ^ lanes[1] ^ lanes[2];
    }
    wy_tail(p, i, &state, &a, &b);
  }
  return wy_finish(a, b, state, length);
}

void wyhash_stream_init(WyhashStream* stream, uint64_t lane_start) {
  std::memset(stream, 0, sizeof *stream);
  stream->lanes[0] = stream->lanes[1] = stream->lanes[2] = lane_start;
}

void wyhash_stream_update(WyhashStream* stream, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  stream->total += length;
  while (length > 0) {
    size_t take = sizeof stream->buffer - stream->buffered;
    if (take > length) take = length;
    std::memcpy(stream->buffer + stream->buffered, p, take);
    stream->buffered += take;
    p += take;
    length -= take;
    // The one-shot form runs a round whenever 48 bytes remain, so a full
    // buffer is taken at once even when nothing more follows.
    if (stream->buffered == sizeof stream->buffer) {
      wy_round(stream->lanes, stream->buffer);
      std::memcpy(stream->tail, stream->buffer + 32, 16);
      stream->buffered = 0;
    }
  }
}

uint64_t wyhash_stream_final(const WyhashStream* stream) {
  uint64_t a, b;
  uint64_t state;
  if (stream->total <= 16) {
    state = stream->lanes[0];
    wy_small(stream->buffer, stream->buffered, &a, &b);
  } else {
    // Without any round the three lanes are still equal and this is lane 0.
    state = stream->lanes[0] ^ stream->lanes[1] ^ stream->lanes[2];
    uint8_t scratch[16 + sizeof stream->buffer];
    std::memcpy(scratch, stream->tail, 16);
    std::memcpy(scratch + 16, stream->buffer, stream->buffered);
    wy_tail(scratch + 16, stream->buffered, &state, &a, &b);
  }
  return wy_finish(a, b, state, stream->total);
}
