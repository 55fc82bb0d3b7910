#include "keld/drivers/cache/lzo1x_decompress.h"

#include <algorithm>
#include <cstring>

#include "keld/drivers/cache/lzo1x_compress.h"

namespace {

constexpr size_t kWide = 8;

// Copies `Step` bytes a step: up to Step - 1 bytes past `length` are written (and
// read), so the caller has that room; those bytes are overwritten by what follows.
template <size_t Step = kWide>
inline void CopyWide(UCHAR* op, const UCHAR* from, size_t length) {
  for (size_t i = 0; i < length; i += Step) std::memcpy(op + i, from + i, Step);
}

// Copies a match of `length` bytes from `distance` back; the two may overlap, which
// repeats the pattern. With `room` (16 bytes beyond the match) it copies 8 or 16 bytes
// a step, as far back as the source lies; a short period is first extended to a
// multiple of itself of 8 or more.
inline void CopyMatch(UCHAR* op, ULONG distance, ULONG length, bool room) {
  if (!room) {
    const UCHAR* from = op - distance;
    for (ULONG i = 0; i < length; ++i) op[i] = from[i];
    return;
  }
  if (distance < kWide) {
    const ULONG period = distance * ((kWide + distance - 1) / distance);
    const ULONG first = std::min(length, period - distance);
    const UCHAR* from = op - distance;
    for (ULONG i = 0; i < first; ++i) op[i] = from[i];
    op += first;
    length -= first;
    distance = period;
  }
  if (distance >= 2 * kWide) {
    CopyWide<2 * kWide>(op, op - distance, length);
  } else {
    CopyWide(op, op - distance, length);
  }
}

}  // namespace

BOOLEAN KcLzo1xDecompress(const UCHAR* in, ULONG in_length, UCHAR* out) {
  const UCHAR* ip = in;
  const UCHAR* const ip_end = in + in_length;
  UCHAR* op = out;
  UCHAR* const op_end = out + KC_LZO_PAGE_BYTES;
  ULONG t = 0;
  ULONG distance = 0;
  ULONG length = 0;

#define KC_NEED_IP(n)                                     \
  do {                                                    \
    if (static_cast<size_t>(ip_end - ip) < (n)) goto bad; \
  } while (0)
#define KC_NEED_OP(n)                                     \
  do {                                                    \
    if (static_cast<size_t>(op_end - op) < (n)) goto bad; \
  } while (0)
// Literals, 16 bytes a step where both sides have the room.
#define KC_COPY_LITERALS(n)                                                                             \
  do {                                                                                                  \
    const size_t count = (n);                                                                           \
    if (static_cast<size_t>(ip_end - ip) >= count + 2 * kWide &&                                      \
        static_cast<size_t>(op_end - op) >= count + 2 * kWide) {                                        \
      CopyWide<2 * kWide>(op, ip, count);                                                               \
    } else {                                                                                            \
      std::memcpy(op, ip, count);                                                                       \
    }                                                                                                   \
    op += count;                                                                                        \
    ip += count;                                                                                        \
  } while (0)
// A run of zero bytes extends a length by 255 each; no page needs more than 4096.
#define KC_ZERO_RUN()                              \
  do {                                             \
    KC_NEED_IP(1);                                 \
    while (*ip == 0) {                             \
      t += 255;                                    \
      ++ip;                                        \
      if (t > KC_LZO_PAGE_BYTES) goto bad;         \
      KC_NEED_IP(1);                               \
    }                                              \
  } while (0)

  KC_NEED_IP(1);
  if (*ip > 17) {
    t = *ip++ - 17u;
    if (t < 4) goto match_next;
    KC_NEED_OP(t);
    KC_NEED_IP(t);
    std::memcpy(op, ip, t);
    op += t;
    ip += t;
    goto first_literal_run;
  }

  for (;;) {
    KC_NEED_IP(1);
    t = *ip++;
    if (t >= 16) goto match;
    if (t == 0) {
      KC_ZERO_RUN();
      t += 15u + *ip++;
    }
    KC_NEED_OP(t + 3);
    KC_NEED_IP(t + 3);
    KC_COPY_LITERALS(t + 3);

  first_literal_run:
    KC_NEED_IP(1);
    t = *ip++;
    if (t >= 16) goto match;
    // Three bytes from beyond the two-byte matches' reach.
    KC_NEED_IP(1);
    distance = 1 + 0x0800 + (t >> 2) + (static_cast<ULONG>(*ip++) << 2);
    length = 3;
    goto copy_match;

    for (;;) {
    match:
      if (t >= 64) {
        KC_NEED_IP(1);
        distance = 1 + ((t >> 2) & 7) + (static_cast<ULONG>(*ip++) << 3);
        length = (t >> 5) + 1;
      } else if (t >= 32) {
        t &= 31;
        if (t == 0) {
          KC_ZERO_RUN();
          t += 31u + *ip++;
        }
        KC_NEED_IP(2);
        distance = 1 + ((ip[0] >> 2) + (static_cast<ULONG>(ip[1]) << 6));
        ip += 2;
        length = t + 2;
      } else if (t >= 16) {
        distance = (t & 8) << 11;
        t &= 7;
        if (t == 0) {
          KC_ZERO_RUN();
          t += 7u + *ip++;
        }
        KC_NEED_IP(2);
        distance += (ip[0] >> 2) + (static_cast<ULONG>(ip[1]) << 6);
        ip += 2;
        if (distance == 0) goto end_marker;
        distance += 0x4000;
        length = t + 2;
      } else {
        // Two bytes, after a match.
        KC_NEED_IP(1);
        distance = 1 + (t >> 2) + (static_cast<ULONG>(*ip++) << 2);
        length = 2;
      }

    copy_match:
      if (distance > static_cast<ULONG>(op - out)) goto bad;
      KC_NEED_OP(length);
      CopyMatch(op, distance, length, static_cast<size_t>(op_end - op) >= length + 2 * kWide);
      op += length;

      // The low two bits of the byte two back: literals that follow the match.
      t = ip[-2] & 3u;
      if (t == 0) break;

    match_next:
      KC_NEED_OP(t);
      KC_NEED_IP(t + 1);
      KC_COPY_LITERALS(t);
      t = *ip++;
    }
  }

end_marker:
  if (op == op_end) return TRUE;
bad:
  std::memset(out, 0, KC_LZO_PAGE_BYTES);
  return FALSE;

#undef KC_NEED_IP
#undef KC_NEED_OP
#undef KC_ZERO_RUN
#undef KC_COPY_LITERALS
}
