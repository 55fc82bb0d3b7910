/*
 * Turns a page into a chain of pool blocks and back. KcCreateCodec gives each processor an output
 * buffer and a dictionary, and KcFreeCodec takes them down again. KcStoreBlocks chooses between
 * raw and LZO, then CopyIntoChain fits the caller's old chain to the new length and fills it
 * inside the mapping section. The codec kind it hands back belongs with the chain, since
 * KcLoadBlocks reads the blocks by it. PagesByBlocks follows stored chains by length, so a chain
 * that is no longer wanted goes back through KcReleaseBlocks, which also uncounts it.
 */
#include "keld/drivers/cache/codec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "keld/drivers/cache/counters.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/event_log.h"
#include "keld/drivers/cache/lzo1x_compress.h"
#include "keld/drivers/cache/lzo1x_decompress.h"

namespace {

constexpr ULONG kCodecTag = KeldPoolTag("kdEC");
constexpr ULONG kProcessorsTag = KeldPoolTag("kdZL");
constexpr ULONG kOutputTag = KeldPoolTag("kdBC");
constexpr ULONG kDictionaryTag = KeldPoolTag("kdMW");
constexpr ULONG kPageBytes = KC_LZO_PAGE_BYTES;
constexpr ULONG kMaxBlocks = kPageBytes / KC_BLOCK_SIZE;
constexpr ULONG kDictionaryBytes = KC_LZO_DICTIONARY_ENTRIES * sizeof(ULONG_PTR);
// KcBitBalance drops the fraction before folding, so 52.9 % reads as 52, folds to 48 and is stored
// raw.
constexpr ULONG kRandomBalance = 47;  // above: 48 % to 52 % one-bits
// KcLzo1xCompress is passed no buffer size, so the buffer has to hold its longest stream.
static_assert(KC_CODEC_OUTPUT_BYTES >= KC_LZO_MAX_STREAM);

constexpr std::array<UCHAR, 256> kBitCounts = [] {
  std::array<UCHAR, 256> counts{};
  // A value has the bits of its half plus its lowest bit: 7 gives 1 + counts[3] = 3. Ascending
  // order fills the half first.
  for (int i = 0; i < 256; ++i) counts[i] = static_cast<UCHAR>((i & 1) + counts[i / 2]);
  return counts;
}();

ULONG ChainLength(const KcBlockLink* chain) {
  ULONG count = 0;
  for (; chain; chain = chain->Next) ++count;
  return count;
}

void CountStored(ULONG blocks, LONG amount) {
  // An empty chain has no slot; blocks - 1 would wrap to a huge index.
  if (blocks >= 1 && blocks <= kMaxBlocks) KcCount(KcStatistics.PagesByBlocks[blocks - 1], amount);
}

// Resizes the chain (have links, the last one `last`) to hold `length` bytes and copies
// them in. Inside the mapping section.
NTSTATUS CopyIntoChain(KcChunkPool* pool, KcBlockLink** chain, ULONG have, KcBlockLink* last, const UCHAR* data,
                       ULONG length) {
  // Rounds up: 700 bytes need (700 + 511) / 512 = 2 blocks.
  const ULONG need = (length + KC_BLOCK_SIZE - 1) / KC_BLOCK_SIZE;
  if (need > have) {
    KcBlockLink* extra = KcTakeBlocks(pool, need - have);
    if (!extra) {
      // The old blocks are given up as well, which leaves the empty chain that KcStoreBlocks
      // reports as KC_CODEC_NONE.
      KcReturnBlocks(pool, *chain);
      *chain = nullptr;
      KcCount(KcStatistics.StoresWithoutBlocks);
      return KELD_STATUS_NO_BLOCKS;
    }
    if (last) {
      last->Next = extra;
    } else {
      *chain = extra;
    }
  } else if (need < have) {
    // From 8 blocks to 2, `keep` stops at the second and `rest` is the other six. The link is cut
    // before they go back, or the kept chain would run on into returned blocks.
    KcBlockLink* keep = *chain;
    for (ULONG i = 1; i < need; ++i) keep = keep->Next;
    KcBlockLink* rest = keep->Next;
    keep->Next = nullptr;
    KcReturnBlocks(pool, rest);
  }
  PUCHAR addresses[kMaxBlocks];
  // Any other count would leave the address array not matching the copy loop, so the chain is
  // dropped before a byte is written.
  if (KcMapBlocks(pool, chain, addresses) != need) {
    KcReturnBlocks(pool, *chain);
    *chain = nullptr;
    return KELD_STATUS_NO_BLOCKS;
  }
  for (ULONG i = 0; i < need; ++i) {
    // 700 bytes go in as 512 and 188. The last block's rest keeps its old content, which the
    // stream's end marker shuts out on a load.
    std::memcpy(addresses[i], data + i * KC_BLOCK_SIZE, std::min(KC_BLOCK_SIZE, length - i * KC_BLOCK_SIZE));
  }
  return STATUS_SUCCESS;
}

}  // namespace

KcCodec* KcCreateCodec() {
  auto* codec = static_cast<KcCodec*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KcCodec), kCodecTag));
  if (!codec) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "ce", sizeof(KcCodec));
    return nullptr;
  }
  *codec = KcCodec{};
  const ULONG processors = static_cast<ULONG>(KeNumberProcessors);
  const ULONG array_bytes = processors * sizeof(KcCodecProcessor);
  codec->Processors = static_cast<KcCodecProcessor*>(ExAllocatePoolWithTag(NonPagedPool, array_bytes, kProcessorsTag));
  if (!codec->Processors) {
    KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "lzlcpu", array_bytes);
    KcFreeCodec(codec);
    return nullptr;
  }
  codec->ProcessorCount = processors;
  // Pool memory comes uncleared. Nulling all entries before the first buffer is requested lets
  // KcFreeCodec run from anywhere in the next loop.
  for (ULONG i = 0; i < processors; ++i) codec->Processors[i] = KcCodecProcessor{};
  for (ULONG i = 0; i < processors; ++i) {
    KcCodecProcessor& entry = codec->Processors[i];
    entry.Output = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, KC_CODEC_OUTPUT_BYTES, kOutputTag));
    if (!entry.Output) {
      KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "bCzL", KC_CODEC_OUTPUT_BYTES);
      KcFreeCodec(codec);
      return nullptr;
    }
    entry.Dictionary = static_cast<ULONG_PTR*>(ExAllocatePoolWithTag(NonPagedPool, kDictionaryBytes, kDictionaryTag));
    if (!entry.Dictionary) {
      KcLogEventAlloc(KELD_EVENT_ALLOCATION_FAILED, "0lzL", kDictionaryBytes);
      KcFreeCodec(codec);
      return nullptr;
    }
    // Zero lies below every input, so a fresh entry never matches.
    std::memset(entry.Dictionary, 0, kDictionaryBytes);
  }
  InterlockedExchange(&codec->Ready, 1);
  return codec;
}

// Does not wait for ActiveUsers, and loads are not counted there, so the caller must have ended
// both beforehand.
void KcFreeCodec(KcCodec* codec) {
  if (!codec) return;
  if (codec->Processors) {
    for (ULONG i = 0; i < codec->ProcessorCount; ++i) {
      if (codec->Processors[i].Output) ExFreePoolWithTag(codec->Processors[i].Output, kOutputTag);
      if (codec->Processors[i].Dictionary) ExFreePoolWithTag(codec->Processors[i].Dictionary, kDictionaryTag);
    }
    ExFreePoolWithTag(codec->Processors, kProcessorsTag);
  }
  ExFreePoolWithTag(codec, kCodecTag);
}

NTSTATUS KcStoreBlocks(KcCodec* codec, KcChunkPool* pool, const UCHAR* page, ULONG policy, KcBlockLink** chain,
                       UCHAR* codec_kind) {
  // Counted in before Ready is read: whoever clears Ready and then sees ActiveUsers at zero knows
  // that no store got past the check.
  InterlockedIncrement(&codec->ActiveUsers);
  if (!KcRead(codec->Ready)) {
    InterlockedDecrement(&codec->ActiveUsers);
    return KELD_STATUS_CODEC_NOT_READY;
  }
  // The old chain leaves the histogram while its length is still known; a failed store has no
  // chain to put back.
  CountStored(ChainLength(*chain), -1);
  KcBeginMapping(pool->FastMap);
  KcBlockLink* last = nullptr;
  const ULONG have = KcCheckBlockChain(pool, chain, &last);
  // Chosen inside the mapping section, where the thread stays on this processor and has its
  // buffers to itself.
  KcCodecProcessor& entry = codec->Processors[KeGetCurrentProcessorNumber() % codec->ProcessorCount];
  NTSTATUS status = STATUS_SUCCESS;
  UCHAR kind = KC_CODEC_RAW;
  bool raw = KcSettings.FastCodec != 0 || (policy & KELD_POLICY_STORE_RAW) != 0 ||
             KcBitBalance(page, kPageBytes) > kRandomBalance;
  if (!raw) {
    const ULONG length = KcLzo1xCompress(page, entry.Output, entry.Dictionary);
    // Exactly 4096 bytes still fit 8 blocks. The chain is untouched so far, so `have` and `last`
    // still hold for the raw copy below.
    if (length > kPageBytes) {
      raw = true;
    } else {
      kind = KC_CODEC_LZO;
      status = CopyIntoChain(pool, chain, have, last, entry.Output, length);
      if (NT_SUCCESS(status)) KcCount(KcStatistics.PagesCompressed);
    }
  }
  if (raw) {
    KcCount(KcStatistics.PagesStoredRaw);
    status = CopyIntoChain(pool, chain, have, last, page, kPageBytes);
  }
  KcEndMapping(pool->FastMap);
  if (NT_SUCCESS(status)) {
    *codec_kind = kind;
    CountStored(ChainLength(*chain), 1);
  } else {
    *codec_kind = KC_CODEC_NONE;
  }
  InterlockedDecrement(&codec->ActiveUsers);
  return status;
}

BOOLEAN KcLoadBlocks(KcCodec* codec, KcChunkPool* pool, KcBlockLink** chain, UCHAR codec_kind, PUCHAR destination) {
  BOOLEAN loaded = FALSE;
  KcBeginMapping(pool->FastMap);
  PUCHAR addresses[kMaxBlocks];
  const ULONG count = *chain ? KcMapBlocks(pool, chain, addresses) : 0;
  if (codec_kind == KC_CODEC_LZO && count > 0) {
    const UCHAR* stream = addresses[0];
    if (count > 1) {
      // The blocks lie apart: gather them into this processor's buffer.
      PUCHAR gathered = codec->Processors[KeGetCurrentProcessorNumber() % codec->ProcessorCount].Output;
      for (ULONG i = 0; i < count; ++i) std::memcpy(gathered + i * KC_BLOCK_SIZE, addresses[i], KC_BLOCK_SIZE);
      stream = gathered;
    }
    // The exact stream length is not kept, so the decoder gets whole blocks: 1024 bytes for a
    // 700-byte stream.
    loaded = KcLzo1xDecompress(stream, count * KC_BLOCK_SIZE, destination);
    if (loaded) KcCount(KcStatistics.PagesDecompressed);
  } else if (codec_kind == KC_CODEC_RAW && count == kMaxBlocks) {
    for (ULONG i = 0; i < count; ++i) std::memcpy(destination + i * KC_BLOCK_SIZE, addresses[i], KC_BLOCK_SIZE);
    KcCount(KcStatistics.RawPagesLoaded);
    loaded = TRUE;
  }
  KcEndMapping(pool->FastMap);
  if (!loaded) std::memset(destination, 0, kPageBytes);
  return loaded;
}

void KcReleaseBlocks(KcChunkPool* pool, KcBlockLink** chain) {
  if (!*chain) return;
  // Measured before the return, after which the links belong to the pool.
  CountStored(ChainLength(*chain), -1);
  KcReturnBlocks(pool, *chain);
  *chain = nullptr;
}

// Counts bits without regard to their order: a page of 0x0F bytes has balance 50 and is stored
// raw, however regular it is.
ULONG KcBitBalance(const UCHAR* data, ULONG length) {
  if (length == 0) return 0;
  // Four bytes a step; only the given bytes are read.
  ULONG ones = 0;
  ULONG i = 0;
  for (; i + 4 <= length; i += 4) {
    ones += kBitCounts[data[i]] + kBitCounts[data[i + 1]] + kBitCounts[data[i + 2]] + kBitCounts[data[i + 3]];
  }
  for (; i < length; ++i) ones += kBitCounts[data[i]];
  // For 0x7F bytes 87.5 % is cut to 87 and folds to 13. The 64-bit product keeps long inputs from
  // overflowing.
  const ULONG64 percent = ULONG64{ones} * 100 / (ULONG64{length} * 8);
  return static_cast<ULONG>(percent <= 50 ? percent : 100 - percent);
}
