// The LZO1X decoder, bounded: every input read stays within the given bytes, every
// output write within the 4096-byte page, every match source within what was already
// written, and the stream must end with its end marker after exactly 4096 bytes. A
// valid stream decodes exactly as the published LZO1X decompressors decode it; damaged
// chunk memory can never make it write outside the page.
#pragma once

#include "platform/ksim/kernel.h"

// TRUE when `in` (of `in_length` bytes; trailing bytes after the end marker are ignored)
// decodes to exactly 4096 bytes at `out`; FALSE with `out` zero-filled otherwise.
BOOLEAN KcLzo1xDecompress(const UCHAR* in, ULONG in_length, UCHAR* out);
