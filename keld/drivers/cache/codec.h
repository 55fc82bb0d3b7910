// The block codec: a page's 4096 bytes stored in a chain of 512-byte blocks, as an
// LZO1X stream (codec 1) or raw (codec 2, 8 blocks).
//
// A store first tests the page's bit balance: data that looks random is stored raw
// without running the compressor, as is a stream longer than the page, every page with
// FastCodec set and a policy with bit 0x08. The chain is grown or shrunk in place; no
// store or load allocates. Both run in a mapping section on one processor, on that
// processor's output buffer and dictionary. Once the stop clears the ready flag, stores
// answer KELD_STATUS_CODEC_NOT_READY while loads still work, so dirty pages can be
// written back.
#pragma once

#include "keld/drivers/cache/chunk_pool.h"
#include "platform/ksim/kernel.h"

constexpr UCHAR KC_CODEC_NONE = 0;
constexpr UCHAR KC_CODEC_LZO = 1;
constexpr UCHAR KC_CODEC_RAW = 2;
constexpr ULONG KC_CODEC_OUTPUT_BYTES = 8192;

// Per processor: the output buffer (tag "kdBC") and the dictionary (tag "kdMW").
struct KcCodecProcessor {
  PUCHAR Output;
  ULONG_PTR* Dictionary;
};

// Tag "kdEC"; the per-processor array, tag "kdZL".
struct KcCodec {
  volatile LONG Ready;
  volatile LONG ActiveUsers;  // stores in progress
  KcCodecProcessor* Processors;
  ULONG ProcessorCount;
};

// Null (after the allocation-failure event) when a buffer is refused.
KcCodec* KcCreateCodec();
// Accepts null and a codec built only in part.
void KcFreeCodec(KcCodec* codec);
// Stores the page into *chain (reused; replaced), its codec into *codec_kind: 0,
// KELD_STATUS_NO_BLOCKS (the chain is then empty) or KELD_STATUS_CODEC_NOT_READY
// (nothing changed).
NTSTATUS KcStoreBlocks(KcCodec* codec, KcChunkPool* pool, const UCHAR* page, ULONG policy, KcBlockLink** chain,
                       UCHAR* codec_kind);
// Decodes *chain into the 4096 bytes at `destination` (the chain may move off a
// retiring chunk): TRUE for a whole page; FALSE, with the destination zeroed, for a
// damaged stream, a short chain or no codec.
BOOLEAN KcLoadBlocks(KcCodec* codec, KcChunkPool* pool, KcBlockLink** chain, UCHAR codec_kind, PUCHAR destination);
// Gives a stored chain back to the pool and off the histogram of stored chains.
void KcReleaseBlocks(KcChunkPool* pool, KcBlockLink** chain);
// The share of one-bits in percent, folded at 50: 0 (all equal) to 50 (balanced).
ULONG KcBitBalance(const UCHAR* data, ULONG length);
