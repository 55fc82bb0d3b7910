// The codec over outside bytes: damaged chunk memory read as a stream must never make
// the decoder read or write outside its blocks and page, and every page stored must
// load back equal.
//
// Input: u8 mode. Even: u8 block count (1 to 8, modulo), then the stream, cut or
// zero-padded to count × 512 bytes. Odd: u8 flags (bit 0 store raw, bit 1 mix in
// random bytes seeded by the next byte), u8 seed, then (value, run) pairs that fill
// the page in turn (zeros when there are none).
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "keld/drivers/cache/codec.h"
#include "keld/drivers/cache/driver_entry.h"
#include "keld/drivers/cache/fast_map.h"
#include "keld/drivers/cache/lzo1x_decompress.h"
#include "keld/drivers/cache/memory_samples.h"
#include "platform/ksim/core/machine.h"
#include "platform/ksim/kernel.h"
#include "platform/ksim/testing/fuzz_input.h"

namespace {

using ksim::testing::Check;
using ksim::testing::Take;

// One machine for the run, with a fast map, a pool of 512-block chunks and a codec;
// taken down at exit, the pool's worker first.
struct CodecRig {
  std::unique_ptr<ksim::Machine> machine;
  KcFastMap* map = nullptr;
  KcChunkPool* pool = nullptr;
  KcCodec* codec = nullptr;

  CodecRig() {
    ksim::MachineProfile profile = ksim::MachineProfile::Standard();
    profile.windows = ksim::WindowMode::kFlat;
    profile.checked_windows = false;
    machine = std::make_unique<ksim::Machine>(profile);
    KcSettings = KeldCacheSettings{};
    KcStatistics = KeldCacheStatistics{};
    KcSettings.BlocksPerChunk = 512;
    KcSampleInstalledMemory();
    map = KcCreateFastMap();
    Check(map != nullptr, "fast map");
    pool = KcCreateChunkPool(8, 512, 1, 4, map);
    Check(pool != nullptr, "chunk pool");
    codec = KcCreateCodec();
    Check(codec != nullptr, "codec");
    machine->RunUntilIdle();  // the pool's first chunk
    Check(pool->ChunkCount == 1, "the first chunk");
  }

  ~CodecRig() {
    KcFreeCodec(codec);
    KcFreeChunkPool(pool);
    KcFreeFastMap(map);
    machine.reset();
  }
};

CodecRig& Rig() {
  static CodecRig rig;
  return rig;
}

void DecodeStream(const uint8_t* data, size_t size) {
  const ULONG blocks = 1 + Take<uint8_t>(data, size) % 8;
  const size_t length = blocks * 512;
  // A buffer of exactly the chain's size, so the sanitizers see any overread.
  auto stream = std::make_unique<uint8_t[]>(length);
  std::memset(stream.get(), 0, length);
  std::memcpy(stream.get(), data, size < length ? size : length);
  std::vector<uint8_t> page(4096, 0xEE);
  if (!KcLzo1xDecompress(stream.get(), static_cast<ULONG>(length), page.data())) {
    for (uint8_t byte : page) Check(byte == 0, "a refused stream leaves the page zeroed");
  }
}

void StoreAndLoad(const uint8_t* data, size_t size) {
  CodecRig& rig = Rig();
  const uint8_t flags = Take<uint8_t>(data, size);
  const uint8_t seed = Take<uint8_t>(data, size);
  std::vector<uint8_t> page(4096, 0);
  size_t at = 0;
  while (size >= 2 && at < page.size()) {
    const uint8_t value = Take<uint8_t>(data, size);
    const size_t run = 1 + Take<uint8_t>(data, size);
    for (size_t i = 0; i < run && at < page.size(); ++i) page[at++] = value;
  }
  if (flags & 2) {
    std::mt19937 random(seed);
    for (size_t i = 0; i < page.size(); i += 1 + random() % 16) page[i] ^= static_cast<uint8_t>(random());
  }
  const ULONG policy = KELD_POLICY_WRITE_BACK | ((flags & 1) ? KELD_POLICY_STORE_RAW : 0);
  KcBlockLink* chain = nullptr;
  UCHAR kind = KC_CODEC_NONE;
  Check(KcStoreBlocks(rig.codec, rig.pool, page.data(), policy, &chain, &kind) == STATUS_SUCCESS, "a store");
  std::vector<uint8_t> loaded(4096);
  Check(KcLoadBlocks(rig.codec, rig.pool, &chain, kind, loaded.data()) == TRUE, "a load");
  Check(loaded == page, "the page loads back equal");
  KcReleaseBlocks(rig.pool, &chain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rig();
  const uint8_t mode = Take<uint8_t>(data, size);
  if (mode % 2 == 0) {
    DecodeStream(data, size);
  } else {
    StoreAndLoad(data, size);
  }
  return 0;
}
