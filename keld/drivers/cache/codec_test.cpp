// The block codec: the bit-balance pre-test, the LZO1X stream it writes (checked
// against the LZO library's own decoder), raw storage, resizing a chain in place, the
// bounded decoder's refusals, and the stop's ready flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "keld/drivers/cache/lzo1x_compress.h"
#include "keld/drivers/cache/lzo1x_decompress.h"
#include "keld/drivers/cache/testing/lzo_oracle.h"
#include "keld/drivers/cache/testing/page_corpus.h"
#include "keld/drivers/cache/testing/store_fixture.h"

namespace keld::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Leaves its marks in the dictionary, so the caller decides whether the next page meets a fresh or
// a used one. The buffer starts at the longest possible stream and is cut to the length returned.
Bytes Compress(const Page& page, std::vector<ULONG_PTR>& dictionary) {
  Bytes stream(KC_LZO_MAX_STREAM);
  stream.resize(KcLzo1xCompress(page.data(), stream.data(), dictionary.data()));
  return stream;
}

// Our decoder on exactly `stream` (a buffer of its own size, so ASan sees any overread).
std::pair<bool, Bytes> Decode(const Bytes& stream) {
  auto input = std::make_unique<uint8_t[]>(stream.size());
  std::copy(stream.begin(), stream.end(), input.get());
  // A filler other than zero, so bytes the decoder zeroed can be told from bytes it did not touch.
  Bytes out(4096, 0xEE);
  const bool ok = KcLzo1xDecompress(input.get(), static_cast<ULONG>(stream.size()), out.data()) == TRUE;
  return {ok, out};
}

TEST(LzoStreamTest, ZerosOnAFreshDictionaryGiveTheKnownStream) {
  std::vector<ULONG_PTR> dictionary(KC_LZO_DICTIONARY_ENTRIES, 0);
  // 7 + 15 + 6 = 28 bytes in all: 0xE9 stands at index 22 and the end marker 0x11, 0, 0 fills the
  // last three places. DamageCases relies on this layout.
  Bytes expected = {0x02, 0, 0, 0, 0, 0, 0x20};
  expected.insert(expected.end(), 15, 0);
  expected.insert(expected.end(), {0xE9, 0, 0, 0x11, 0, 0});
  EXPECT_EQ(Compress(ZeroPage(), dictionary), expected);
}

TEST(LzoStreamTest, EveryStreamDecodesWithTheLibraryAndOurDecoderAlike) {
  // Carried through all the pages, so it holds entries left by earlier ones. A match taken from
  // such an entry would decode to the wrong bytes.
  std::vector<ULONG_PTR> used(KC_LZO_DICTIONARY_ENTRIES, 0);
  for (const NamedPage& entry : CompressibleCorpus()) {
    std::vector<ULONG_PTR> fresh(KC_LZO_DICTIONARY_ENTRIES, 0);
    for (auto* dictionary : {&fresh, &used}) {
      const Bytes stream = Compress(entry.page, *dictionary);
      const char* which = dictionary == &fresh ? " (fresh)" : " (used)";
      EXPECT_LT(stream.size(), 4096u) << entry.name << which;
      const std::optional<Bytes> oracle = LzoOracleDecode(stream.data(), stream.size());
      // Stops the test here, since the next line dereferences the result.
      ASSERT_TRUE(oracle.has_value()) << entry.name << which;
      EXPECT_EQ(*oracle, entry.page) << entry.name << which;
      const auto [ok, ours] = Decode(stream);
      EXPECT_TRUE(ok) << entry.name << which;
      EXPECT_EQ(ours, entry.page) << entry.name << which;
    }
  }
  // Incompressible pages still give valid, if long, streams.
  for (const Page& page : {RandomPage(9), SevenBitRandomPage(9)}) {
    const Bytes stream = Compress(page, used);
    // Such lengths are the reason for a buffer above 4096 bytes and for the raw fallback in
    // KcStoreBlocks.
    EXPECT_GT(stream.size(), 4096u);
    EXPECT_EQ(LzoOracleDecode(stream.data(), stream.size()), std::optional<Bytes>(page));
  }
}

TEST(LzoStreamTest, ADecoderReadsPastItsEndMarkerNothing) {
  std::vector<ULONG_PTR> dictionary(KC_LZO_DICTIONARY_ENTRIES, 0);
  Bytes stream = Compress(TextPage(4), dictionary);
  // Rounds up to whole blocks, as KcLoadBlocks passes them: 700 bytes would become 1024. The
  // decoder must succeed in spite of the filler after the marker.
  stream.resize((stream.size() + 511) / 512 * 512, 0x5A);  // the chain's last block's rest
  const auto [ok, out] = Decode(stream);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, TextPage(4));
}

struct DamageCase {
  const char* label;
  Bytes stream;
};

// Each stream breaks one rule of the decoder. Ten bytes end inside the run of 15 zeros, and
// dropping three bytes removes exactly the end marker. The case with an early marker ends in
// proper form but after four letters, which shows that a marker alone is not enough: the page must
// be full.
std::vector<DamageCase> DamageCases() {
  std::vector<ULONG_PTR> dictionary(KC_LZO_DICTIONARY_ENTRIES, 0);
  const Bytes zeros = Compress(ZeroPage(), dictionary);
  Bytes truncated(zeros.begin(), zeros.begin() + 10);
  Bytes no_marker(zeros.begin(), zeros.end() - 3);
  Bytes too_long = zeros;
  // 0xFF is 22 more than the 0xE9 it replaces, and the undamaged match already ended exactly at
  // the page's end.
  too_long[22] = 0xFF;  // the long match's last length byte: past 4096 bytes
  return {
      {"Truncated", truncated},
      {"MatchBeforeTheOutput", {21, 'a', 'b', 'c', 'd', 0x4C, 0x0C, 0x11, 0, 0}},
      {"LengthPastThePage", too_long},
      {"NoEndMarker", no_marker},
      {"EndMarkerBeforeTheWholePage", {21, 'a', 'b', 'c', 'd', 0x11, 0, 0}},
      {"ZeroRunWithoutEnd", Bytes(512, 0)},
      {"Empty", {}},
  };
}

TEST(LzoStreamTest, ADamagedStreamIsRefusedWithTheOutputZeroed) {
  for (const DamageCase& c : DamageCases()) {
    const auto [ok, out] = Decode(c.stream);
    EXPECT_FALSE(ok) << c.label;
    // Decode filled the buffer with 0xEE, so 4096 zeros prove that the decoder also cleared the
    // part it had not reached.
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 4096) << c.label;
  }
}

struct BalanceCase {
  uint8_t byte;
  ULONG balance;
};

TEST(BitBalanceTest, TheShareOfOnesFoldsAtFifty) {
  // The fraction is cut before the fold, so mirrored bytes can differ by one: 0x01 has 12.5 % ones
  // and gives 12, while 0x7F has 87.5 %, is cut to 87 and gives 13.
  for (const BalanceCase c : {BalanceCase{0x00, 0}, {0xFF, 0}, {0x0F, 50}, {0x01, 12}, {0x7F, 13}, {0x07, 37}}) {
    const Bytes data(4096, c.byte);
    EXPECT_EQ(KcBitBalance(data.data(), 4096), c.balance) << int{c.byte};
  }
  const Bytes odd = {0xFF, 0xFF, 0x00, 0x00, 0xFF};  // only the given bytes count
  // 24 ones in 40 bits are 60 %, folded to 40. The fifth byte goes through the loop for the rest
  // after the four-byte steps.
  EXPECT_EQ(KcBitBalance(odd.data(), 5), 40u);
  EXPECT_EQ(KcBitBalance(odd.data(), 0), 0u);
  const Page random = RandomPage(3);
  // 48 is the lowest balance that KcStoreBlocks takes for random.
  EXPECT_GE(KcBitBalance(random.data(), 4096), 48u);
}

// --- Through the pool's blocks ---

class CodecTest : public StoreTest {
 protected:
  // Stores into *chain: the status.
  NTSTATUS Store(const Page& page, KcBlockLink** chain, UCHAR* kind, ULONG policy = KELD_POLICY_WRITE_BACK) {
    return KcStoreBlocks(Codec(), Pool(), page.data(), policy, chain, kind);
  }

  Page Load(KcBlockLink** chain, UCHAR kind, bool* ok = nullptr) {
    Page page(4096);
    const BOOLEAN loaded = KcLoadBlocks(Codec(), Pool(), chain, kind, page.data());
    if (ok) *ok = loaded == TRUE;
    return page;
  }

  // The stored bytes, block after block.
  Bytes Stored(KcBlockLink* chain) {
    Bytes bytes;
    PUCHAR addresses[8];
    // The addresses are used only inside the section, so the bytes are copied out before it ends.
    // Whole blocks are returned, with whatever follows the stream in the last one.
    KcBeginMapping(FastMap());
    const ULONG count = KcMapBlocks(Pool(), &chain, addresses);
    for (ULONG i = 0; i < count; ++i) bytes.insert(bytes.end(), addresses[i], addresses[i] + 512);
    KcEndMapping(FastMap());
    return bytes;
  }

  // KcCreateCodec zeroes the dictionaries and the compressor writes to them, so all zeros mean
  // that it has not run on this codec. Every processor is looked at, because any of them may have
  // done the store.
  static bool DictionariesUntouched() {
    for (ULONG p = 0; p < Codec()->ProcessorCount; ++p) {
      const ULONG_PTR* dictionary = Codec()->Processors[p].Dictionary;
      if (std::any_of(dictionary, dictionary + KC_LZO_DICTIONARY_ENTRIES, [](ULONG_PTR v) { return v != 0; })) {
        return false;
      }
    }
    return true;
  }

  void Drop(KcBlockLink** chain) { KcReleaseBlocks(Pool(), chain); }
};

TEST_F(CodecTest, ZerosOnAFreshCodecTakeOneBlockAndLoadBack) {
  KcBlockLink* chain = nullptr;
  UCHAR kind = 0;
  ASSERT_EQ(Store(ZeroPage(), &chain, &kind), STATUS_SUCCESS);
  EXPECT_EQ(kind, KC_CODEC_LZO);
  EXPECT_EQ(ChainLength(chain), 1u);
  Bytes expected = {0x02, 0, 0, 0, 0, 0, 0x20};
  expected.insert(expected.end(), 15, 0);
  expected.insert(expected.end(), {0xE9, 0, 0, 0x11, 0, 0});
  const Bytes stored = Stored(chain);
  // The other 484 bytes of the block are not part of the stream and are left out of the
  // comparison.
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 28), expected);
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_PAGES_BY_BLOCKS), 1u);
  EXPECT_EQ(StatisticsQuad(280), 1u);
  bool ok = false;
  EXPECT_EQ(Load(&chain, kind, &ok), ZeroPage());
  EXPECT_TRUE(ok);
  EXPECT_EQ(StatisticsQuad(288), 1u);
  Drop(&chain);
}

TEST_F(CodecTest, RandomBytesAreStoredRawWithoutTheCompressor) {
  const Page random = RandomPage(11);
  KcBlockLink* chain = nullptr;
  UCHAR kind = 0;
  ASSERT_EQ(Store(random, &chain, &kind), STATUS_SUCCESS);
  EXPECT_EQ(kind, KC_CODEC_RAW);
  EXPECT_EQ(ChainLength(chain), 8u);
  EXPECT_TRUE(DictionariesUntouched());
  EXPECT_EQ(StatisticsQuad(296), 1u);
  EXPECT_EQ(StatisticsQuad(280), 0u);
  // Chains of 8 blocks are counted at index 7, and 7 four-byte counters make an offset of 28.
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_PAGES_BY_BLOCKS + 28), 1u);
  EXPECT_EQ(Load(&chain, kind), random);
  EXPECT_EQ(StatisticsQuad(304), 1u);
  Drop(&chain);
}

TEST_F(CodecTest, APageThatGrowsWhenCompressedIsStoredRaw) {
  const Page page = SevenBitRandomPage(12);
  // Makes sure that the page passes the balance test; otherwise it would be stored raw without
  // showing anything about the length check.
  ASSERT_LE(KcBitBalance(page.data(), 4096), 47u);
  KcBlockLink* chain = nullptr;
  UCHAR kind = 0;
  ASSERT_EQ(Store(page, &chain, &kind), STATUS_SUCCESS);
  EXPECT_EQ(kind, KC_CODEC_RAW);
  EXPECT_EQ(ChainLength(chain), 8u);
  EXPECT_FALSE(DictionariesUntouched());  // the compressor ran
  EXPECT_EQ(StatisticsQuad(296), 1u);
  EXPECT_EQ(StatisticsQuad(280), 0u);
  EXPECT_EQ(Load(&chain, kind), page);
  Drop(&chain);
}

TEST_F(CodecTest, AChainShrinksAndGrowsInPlace) {
  KcBlockLink* chain = nullptr;
  UCHAR kind = 0;
  ASSERT_EQ(Store(RandomPage(13), &chain, &kind), STATUS_SUCCESS);
  ASSERT_EQ(ChainLength(chain), 8u);
  // Kept to show that resizing holds on to the front of the chain instead of taking new blocks for
  // all of it.
  KcBlockLink* first = chain;
  KcBlockLink* second = chain->Next;
  // 700 random bytes, then zeros: a stream of two blocks.
  Page two = RandomPage(14);
  std::fill(two.begin() + 700, two.end(), 0);
  const LONG free_before = Pool()->FreeBlocks;
  ASSERT_EQ(Store(two, &chain, &kind), STATUS_SUCCESS);
  EXPECT_EQ(kind, KC_CODEC_LZO);
  EXPECT_EQ(ChainLength(chain), 2u);
  // Going from 8 blocks to 2 gives six back to the pool.
  EXPECT_EQ(Pool()->FreeBlocks, free_before + 6);
  EXPECT_EQ(chain, first);
  EXPECT_EQ(chain->Next, second);
  EXPECT_EQ(Load(&chain, kind), two);

  const ULONG64 taken_before = StatisticsQuad(160);
  const Page random = RandomPage(15);
  ASSERT_EQ(Store(random, &chain, &kind), STATUS_SUCCESS);
  EXPECT_EQ(ChainLength(chain), 8u);
  // Growing from 2 to 8 takes just the six missing blocks.
  EXPECT_EQ(StatisticsQuad(160), taken_before + 6);
  EXPECT_EQ(chain, first);
  EXPECT_EQ(chain->Next, second);
  EXPECT_EQ(Load(&chain, kind), random);
  // After both resizings the pool counts this one chain and nothing else, so no block was lost on
  // the way.
  EXPECT_EQ(StatisticsWord(KELD_STATISTICS_BLOCKS_IN_USE), 8u);
  Drop(&chain);
}

TEST_F(CodecTest, FastCodecOrTheRawPolicyBitStoreRaw) {
  KcBlockLink* chain = nullptr;
  UCHAR kind = 0;
  // A zero page would otherwise shrink to one block, so eight blocks show that the policy bit
  // alone decided.
  ASSERT_EQ(Store(ZeroPage(), &chain, &kind, KELD_POLICY_WRITE_BACK | KELD_POLICY_STORE_RAW), STATUS_SUCCESS);
  EXPECT_EQ(kind, KC_CODEC_RAW);
  EXPECT_EQ(ChainLength(chain), 8u);
  KcSettings.FastCodec = 1;
  ASSERT_EQ(Store(TextPage(1), &chain, &kind), STATUS_SUCCESS);
  // Put back before the load, which has to go by the recorded kind and not by the setting.
  KcSettings.FastCodec = 0;
  EXPECT_EQ(kind, KC_CODEC_RAW);
  EXPECT_EQ(Load(&chain, kind), TextPage(1));
  EXPECT_EQ(StatisticsQuad(280), 0u);
  EXPECT_EQ(StatisticsQuad(296), 2u);
  Drop(&chain);
}

TEST_F(CodecTest, AStoreWithoutFreeBlocksFreesTheOldChain) {
  // Without this the pool could add a chunk and the free count would not stay at zero.
  KcDisableChunkPoolResize(Pool());
  KcBlockLink* chain = nullptr;
  UCHAR kind = 0;
  Page two = RandomPage(16);
  std::fill(two.begin() + 700, two.end(), 0);
  ASSERT_EQ(Store(two, &chain, &kind), STATUS_SUCCESS);
  ASSERT_EQ(ChainLength(chain), 2u);
  std::vector<KcBlockLink*> held;
  // Eights drain the pool quickly, then single blocks take up a remainder below eight.
  for (ULONG size : {8u, 1u}) {
    while (KcBlockLink* taken = KcTakeBlocks(Pool(), size)) held.push_back(taken);
  }
  ASSERT_EQ(Pool()->FreeBlocks, 0);
  // The raw page needs six blocks more than the chain's two, and none are free.
  EXPECT_EQ(Store(RandomPage(17), &chain, &kind), KELD_STATUS_NO_BLOCKS);
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(kind, KC_CODEC_NONE);
  // These are the old chain's two blocks: the failed store gave them back, so the earlier page is
  // gone.
  EXPECT_EQ(Pool()->FreeBlocks, 2);
  EXPECT_EQ(StatisticsQuad(KELD_STATISTICS_STORES_WITHOUT_BLOCKS), 1u);
  for (KcBlockLink* taken : held) KcReturnBlocks(Pool(), taken);
}

TEST_F(CodecTest, AfterTheStopClearsReadyStoresAreRefusedAndLoadsWork) {
  KcBlockLink* chain = nullptr;
  UCHAR kind = 0;
  ASSERT_EQ(Store(TextPage(2), &chain, &kind), STATUS_SUCCESS);
  // Clears the flag by hand in place of the driver's stop.
  Codec()->Ready = 0;
  KcBlockLink* before = chain;
  EXPECT_EQ(Store(RandomPage(18), &chain, &kind), KELD_STATUS_CODEC_NOT_READY);
  // A refused store returns before it touches the chain or the kind, so both still describe the
  // earlier page and the load below can read it.
  EXPECT_EQ(chain, before);
  EXPECT_EQ(kind, KC_CODEC_LZO);
  EXPECT_EQ(Load(&chain, kind), TextPage(2));
  // The refused store must take itself off the count too, or a wait for zero would not end.
  EXPECT_EQ(Codec()->ActiveUsers, 0);
  Codec()->Ready = 1;
  Drop(&chain);
}

TEST_F(CodecTest, AChainOfNoCodecOrCutShortLoadsNothing) {
  KcBlockLink* chain = nullptr;
  UCHAR kind = 0;
  ASSERT_EQ(Store(RandomPage(19), &chain, &kind), STATUS_SUCCESS);
  bool ok = true;
  // The chain is whole here; the kind alone makes the load fail.
  EXPECT_EQ(Load(&chain, KC_CODEC_NONE, &ok), ZeroPage());
  EXPECT_FALSE(ok);
  // A raw page whose chain lost a block, and garbage read as a stream.
  KcBlockLink* seventh = chain;
  // Six steps from the first block lead to the seventh. Cutting there leaves 7 blocks, and a raw
  // load insists on 8.
  for (int i = 0; i < 6; ++i) seventh = seventh->Next;
  KcBlockLink* eighth = seventh->Next;
  seventh->Next = nullptr;
  EXPECT_EQ(Load(&chain, KC_CODEC_RAW, &ok), ZeroPage());
  EXPECT_FALSE(ok);
  // Joined again so that the next load sees all eight blocks and Drop returns them all.
  seventh->Next = eighth;
  EXPECT_EQ(Load(&chain, KC_CODEC_LZO, &ok), ZeroPage());
  EXPECT_FALSE(ok);
  Drop(&chain);
}

TEST_F(CodecTest, EveryCorpusPageRoundTripsThroughTheBlocks) {
  // One chain serves all the pages, so each store after the first has to resize what the previous
  // page left.
  KcBlockLink* chain = nullptr;
  UCHAR kind = 0;
  for (const NamedPage& entry : CompressibleCorpus()) {
    ASSERT_EQ(Store(entry.page, &chain, &kind), STATUS_SUCCESS) << entry.name;
    // A page may also end up raw, for instance through its bit balance, and then there is no
    // stream for the library to decode.
    if (kind == KC_CODEC_LZO) {
      const Bytes stored = Stored(chain);
      EXPECT_EQ(LzoOracleDecode(stored.data(), stored.size()), std::optional<Bytes>(entry.page)) << entry.name;
    }
    EXPECT_EQ(Load(&chain, kind), entry.page) << entry.name;
  }
  Drop(&chain);
}

}  // namespace
}  // namespace keld::testing
