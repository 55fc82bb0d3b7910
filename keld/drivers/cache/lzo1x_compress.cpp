/*
 * Scans the page once, looking up the three bytes at ip in the caller's dictionary for an earlier
 * position with the same bytes. ii marks where the literals not yet written begin. A match first
 * writes the literals from ii to ip, then its own length and distance, and both pointers move past
 * it; a miss only advances ip. What is left after the scan goes out as a last literal run before
 * the end marker.
 */
#include "keld/drivers/cache/lzo1x_compress.h"

#include <cstring>

namespace {

constexpr ULONG kMaxOffsetShort = 0x800;   // two-byte matches reach this far
constexpr ULONG kMaxOffsetMiddle = 0x4000;  // three-byte matches
constexpr ULONG kMaxOffset = 0xBFFF;
constexpr ULONG kDictionaryMask = KC_LZO_DICTIONARY_ENTRIES - 1;

// One 0 byte for each 255 above 255, then the rest.
UCHAR* PutLength(UCHAR* op, ULONG r) {
  // The test is strict so that the last byte is never 0, which the decoder would read as another
  // 255. For r = 600 the bytes are 0, 0, 90. r must be at least 1.
  while (r > 255) {
    r -= 255;
    *op++ = 0;
  }
  *op++ = static_cast<UCHAR>(r);
  return op;
}

// The low two bits of the first byte stay 0, free for a count of following literals. An m_off of
// 1000 gives the bytes 160 and 15.
UCHAR* PutOffset(UCHAR* op, ULONG m_off) {
  *op++ = static_cast<UCHAR>((m_off & 63) << 2);
  *op++ = static_cast<UCHAR>(m_off >> 6);
  return op;
}

// A pending literal run of t bytes from ii, after something was written.
UCHAR* PutLiterals(UCHAR* op, const UCHAR* ii, ULONG t) {
  if (t == 0) return op;
  if (t <= 3) {
    // One to three literals need no byte of their own: their count goes into the free low bits of
    // the match code just written, two bytes back. This must therefore not run before the first
    // match.
    op[-2] = static_cast<UCHAR>(op[-2] | t);
  } else if (t <= 18) {
    *op++ = static_cast<UCHAR>(t - 3);
  } else {
    *op++ = 0;
    op = PutLength(op, t - 18);
  }
  std::memcpy(op, ii, t);
  return op + t;
}

// Whether a dictionary position can start a match for ip: inside the input before ip
// and not too far. Positions are compared as integers: a stale one may be anything.
bool Usable(ULONG_PTR m_pos, ULONG_PTR in, ULONG_PTR ip, ULONG* m_off) {
  if (m_pos < in) return false;
  *m_off = static_cast<ULONG>(ip - m_pos);
  return ip > m_pos && ip - m_pos <= kMaxOffset;
}

}  // namespace

ULONG KcLzo1xCompress(const UCHAR* in, UCHAR* out, ULONG_PTR* dictionary) {
  const UCHAR* const in_end = in + KC_LZO_PAGE_BYTES;
  // Matching reads up to ip[8] without a bounds check, and this margin keeps those reads inside
  // the page.
  const UCHAR* const ip_end = in_end - 13;
  const ULONG_PTR base = reinterpret_cast<ULONG_PTR>(in);
  // Starting at 4 makes the first literal run at least four bytes long, so PutLiterals does not
  // reach back before out.
  const UCHAR* ip = in + 4;
  const UCHAR* ii = in;
  UCHAR* op = out;
  while (ip < ip_end) {
    const ULONG key = ((static_cast<ULONG>(ip[2]) << 5 ^ ip[1]) << 4) ^ ip[0];
    ULONG d = ((key * 33) >> 5) & kDictionaryMask;
    const ULONG_PTR here = reinterpret_cast<ULONG_PTR>(ip);
    ULONG m_off = 0;
    bool match = Usable(dictionary[d], base, here, &m_off);
    // Beyond 0x800 a match code takes three bytes, so a three-byte match would save nothing; a
    // fourth equal byte is required, or the second slot is tried.
    if (match && m_off > kMaxOffsetShort && in[dictionary[d] - base + 3] != ip[3]) {
      d ^= kDictionaryMask;
      match = Usable(dictionary[d], base, here, &m_off) &&
              (m_off <= kMaxOffsetShort || in[dictionary[d] - base + 3] == ip[3]);
    }
    if (match) {
      // The old position must be read before the slot is overwritten with the current one.
      const UCHAR* m_pos = in + (dictionary[d] - base);
      dictionary[d] = here;
      // Different bytes can share a slot, and a position left from an earlier page can fall inside
      // this one, so only this comparison proves a match.
      match = m_pos[0] == ip[0] && m_pos[1] == ip[1] && m_pos[2] == ip[2];
      if (match) {
        op = PutLiterals(op, ii, static_cast<ULONG>(ip - ii));
        ii = ip;
        ULONG k = 3;
        while (k <= 8 && m_pos[k] == ii[k]) ++k;
        if (k <= 8) {
          // A mismatch among bytes 3 to 8: a short match.
          ip = ii + k;
          const ULONG m_len = k;
          // Length 3 at distance 100 gives 76 and 12: 2 << 5 plus 3 << 2, then 99 >> 3.
          if (m_off <= kMaxOffsetShort) {
            *op++ = static_cast<UCHAR>(((m_len - 1) << 5) | (((m_off - 1) & 7) << 2));
            *op++ = static_cast<UCHAR>((m_off - 1) >> 3);
          } else if (m_off <= kMaxOffsetMiddle) {
            m_off -= 1;
            *op++ = static_cast<UCHAR>(0x20 | (m_len - 2));
            op = PutOffset(op, m_off);
          } else {
            m_off -= 0x4000;
            *op++ = static_cast<UCHAR>(0x10 | ((m_off & 0x4000) >> 11) | (m_len - 2));
            op = PutOffset(op, m_off);
          }
        } else {
          const UCHAR* p = ii + 9;
          const UCHAR* m = m_pos + 9;
          while (p < in_end && *m == *p) ++p, ++m;
          ip = p;
          const ULONG m_len = static_cast<ULONG>(ip - ii);
          if (m_off <= kMaxOffsetMiddle) {
            m_off -= 1;
            if (m_len <= 33) {
              *op++ = static_cast<UCHAR>(0x20 | (m_len - 2));
            } else {
              *op++ = 0x20;
              op = PutLength(op, m_len - 33);
            }
          } else {
            m_off -= 0x4000;
            const UCHAR high = static_cast<UCHAR>(0x10 | ((m_off & 0x4000) >> 11));
            if (m_len <= 9) {
              *op++ = static_cast<UCHAR>(high | (m_len - 2));
            } else {
              *op++ = high;
              op = PutLength(op, m_len - 9);
            }
          }
          op = PutOffset(op, m_off);
        }
        ii = ip;
        continue;
      }
    }
    dictionary[d] = here;
    ++ip;
  }
  const ULONG t = static_cast<ULONG>(in_end - ii);
  if (op == out && t <= 238) {
    *op++ = static_cast<UCHAR>(17 + t);
    std::memcpy(op, ii, t);
    op += t;
  } else {
    // A page without any match is one run of 4096: a 0, then 4078 as fifteen 0 bytes and 253, then
    // the literals. With the end marker that makes 4116 bytes.
    op = PutLiterals(op, ii, t);
  }
  *op++ = 0x11;
  *op++ = 0;
  *op++ = 0;
  return static_cast<ULONG>(op - out);
}
