// Arbitrary areas through the views and the rules: no access outside the area, and
// buffers the rules name are checked before any use.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "clcache/sessions/wire/layout_rules.h"
#include "clcache/sessions/wire/newer_layout.h"
#include "clcache/sessions/wire/older_layout.h"
#include "clcache/sessions/wire/reply_packing.h"
#include "clcache/sessions/wire/route_trailer.h"
#include "clcache/sessions/wire/session_head.h"

using namespace clcache::sessions::wire;

// Each input takes one packing path, newer or older, and then the route trailer walk if the head
// gives a block offset. Results are dropped, so only a crash or a sanitizer report can fail a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Packing writes into the area, and libFuzzer's input must stay unchanged, so the area lies over
  // a copy.
  std::vector<uint8_t> bytes(data, data + size);
  WireArea area(bytes);
  SessionHead head(area);
  auto at = head.blockOffset();
  if (head.newer() && at) {
    NewerBlock p(area, *at);
    // The u32 key number is read as signed: 0xFFFFFF82 becomes -126, which can reach the rule
    // where data and key share a buffer.
    BufferFields f{p.operation().value_or(0) & 0xFFFF, int32_t(p.keyNumber().value_or(0)), p.dataOffset().value_or(0),
                   p.dataLength().value_or(0), p.keyOffset().value_or(0), p.keyLength().value_or(0), 0};
    Buffers b = requestBuffers(Layout::kNewer, f);
    if (area.holds(b.key, f.keyLength)) (void)area.range(b.key, f.keyLength)->size();
    static const uint8_t kPosition[kSessionPositionBytes] = {};
    // Facts the request does not hold come from the input size. Modulo 120 spans the statuses the
    // data rule names, up to 103; size * 31 first sets the no-key bit at 529 bytes (16399,
    // 0x400F).
    ReplyFacts facts{uint16_t(size % 120), f.code, f.keyNumber, uint16_t(size * 31), uint32_t(size % 300),
                     f.keyLength, uint32_t(size % 7), p.cursorId().value_or(0), std::span(kPosition), {},
                     std::nullopt, forwardedTransactionWord(p.transactionWord().value_or(0), 1)};
    (void)packNewerReply(area, p, b, p.keyBufferSize().value_or(0), facts);
  } else {
    OlderRequest r(area);
    // The older key number is a single byte, sign-extended through int8_t so that 0x82 becomes
    // -126.
    BufferFields f{r.operation().value_or(0), int8_t(r.keyNumber().value_or(0)), r.dataOffset().value_or(0),
                   r.dataLength().value_or(0), uint32_t(r.keyOffset().value_or(0)), r.keyLength().value_or(0),
                   area.u8(64).value_or(0)};
    Buffers b = requestBuffers(Layout::kOlder, f);
    (void)area.range(b.data, f.dataLength);
    static const uint8_t kPosition[kSessionPositionBytes] = {};
    ReplyFacts facts{uint16_t(size % 120), f.code, f.keyNumber, 0, uint32_t(size % 300), f.keyLength, 0,
                     r.cursorId().value_or(0), std::span(kPosition), {}, std::nullopt, 0};
    (void)packOlderReply(area, b, facts);
    (void)olderTransactionWord(r.transactionCode().value_or(0));
  }
  // Runs after packing, so the trailer may be read from bytes the reply has already overwritten.
  if (at) {
    RouteLink link(area, *at);
    if (auto t = link.trailerOffset()) {
      RouteTrailer trailer(area, *t);
      if (trailer.valid() && trailer.hasCursorBlock()) {
        CursorBlock block(area, *t + RouteTrailer::kLength);
        block.write({block.currentAddress().value_or(0), 0, 0, 0, 5, block.keyNumber().value_or(0), 0});
      }
      trailer.clearReplyWords();
    }
  }
  (void)endsWithBareTrailer(area, size);
  for (uint16_t status : {0, 9, 22, 84}) (void)returnsData(Layout::kNewer, status, size % 100, 0, 0);
  return 0;
}
