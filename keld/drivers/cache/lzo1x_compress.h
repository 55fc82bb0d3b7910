// The LZO1X-1 compressor with a 4096-entry dictionary (the 12-bit variant), over one
// 4096-byte page. Its stream is standard LZO1X, ended by the marker 11 00 00.
//
// The dictionary holds input positions as integers and is not cleared between pages: a
// stale position is rejected by the distance checks, never followed outside the input.
#pragma once

#include "platform/ksim/kernel.h"

constexpr ULONG KC_LZO_PAGE_BYTES = 4096;
constexpr ULONG KC_LZO_DICTIONARY_ENTRIES = 4096;
// The longest stream a page can give (every byte a literal), with room to spare.
constexpr ULONG KC_LZO_MAX_STREAM = KC_LZO_PAGE_BYTES + KC_LZO_PAGE_BYTES / 16 + 64 + 3;

// Compresses the 4096 bytes at `in` into `out` (KC_LZO_MAX_STREAM bytes at least):
// the stream's length, end marker included.
ULONG KcLzo1xCompress(const UCHAR* in, UCHAR* out, ULONG_PTR* dictionary);
