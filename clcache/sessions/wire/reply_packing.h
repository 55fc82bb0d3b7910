// Packing a reply in the session layout of its request, from what the request gave
// back: the status, the handler-flags word, the returned lengths, the 128-byte session
// position block and, for ops 0, 31 and 64, the reply of op 15 with key -2. The data
// and key buffers are where the request's buffers were (requestBuffers); the caller has
// written the returned data there. Every write is checked: false when the reply does
// not fit the area (nothing is then to be trusted of it).
#pragma once

#include <algorithm>
#include <optional>
#include <span>

#include "clcache/sessions/wire/layout_rules.h"
#include "clcache/sessions/wire/newer_layout.h"
#include "clcache/sessions/wire/older_layout.h"
#include "clcache/sessions/wire/session_head.h"

namespace clcache::sessions::wire {

inline constexpr size_t kSessionPositionBytes = 128;
// The op-15 key -2 reply the opens carry: its bytes 2-27.
inline constexpr size_t kKeyLengthsReplyBytes = 28;
inline constexpr size_t kKeyLengthsFrom = 2;
inline constexpr size_t kKeyLengthsCopied = 26;
inline constexpr size_t kOlderPositionRecord = 14;

struct ReplyFacts {
  uint16_t status = 0;
  uint32_t code = 0;  // the operation code with bias
  int32_t keyNumber = 0;
  uint16_t handlerFlags = 0;
  uint32_t returnedDataLength = 0;
  uint32_t suppliedKeyLength = 0;
  uint32_t keyStringLength = 0;  // op 15: the returned key's string length
  uint32_t cursorId = 0;
  std::span<const uint8_t, kSessionPositionBytes> position;
  // The key bytes, copied after the data for operations that return a key without
  // holding it in place (flag 0x10 clear).
  std::span<const uint8_t> key;
  std::optional<std::span<const uint8_t, kKeyLengthsReplyBytes>> keyLengths;
  uint32_t transactionWord = 0;  // newer layout
};

namespace detail {

inline uint16_t positionU16(const ReplyFacts& f, size_t at) { return uint16_t(f.position[at] | f.position[at + 1] << 8); }
inline uint32_t positionU32(const ReplyFacts& f, size_t at) {
  return uint32_t(positionU16(f, at)) | uint32_t(positionU16(f, at + 2)) << 16;
}
inline bool copyInto(const WireArea& area, uint64_t at, std::span<const uint8_t> bytes) {
  auto target = area.range(at, bytes.size());
  if (!target) return false;
  std::copy(bytes.begin(), bytes.end(), target->begin());
  return true;
}

// The returned key's place and the reply's growth for it (both layouts), from the
// reply length so far. Writes the copied key when it moves.
struct KeyPlacement {
  bool returned = false;
  uint32_t length = 0;
  uint64_t offset = 0;
  uint64_t end = 0;  // the reply length after it
  uint16_t status = 0;
};
inline std::optional<KeyPlacement> placeKey(const WireArea& area, Layout layout, const ReplyFacts& f,
                                            const Buffers& buffers, uint32_t keyBufferSize, bool dataReturned,
                                            uint64_t end) {
  KeyPlacement k{false, 0, buffers.key, end, f.status};
  uint32_t wanted = returnedKeyLength(f.code, f.keyStringLength, f.position[121]);
  bool keyOperation = request::VcdeOpFlag02(f.code) && !returnsNothing(f.status, f.code) &&
                      !(layout == Layout::kNewer && (f.handlerFlags & kHandlerNoKey));
  bool inPlace = request::VcdeOpFlag10(f.code);
  if (!keyOperation) {
    // An in-place operation that returned data adds the low byte of the key-to-data distance.
    if (inPlace && dataReturned && buffers.data >= buffers.key) k.end += (buffers.data - buffers.key) & 0xFF;
    return k;
  }
  k.returned = true;
  k.length = wanted;
  if (layout == Layout::kNewer && wanted > keyBufferSize) {
    k.length = keyBufferSize;
    k.status = kStatusKeyCut;
  }
  if (inPlace) {
    if (dataReturned && buffers.data >= buffers.key) {
      k.end += buffers.data - buffers.key;
    } else {
      k.end += std::max(f.suppliedKeyLength, k.length);
    }
    return k;
  }
  k.offset = buffers.data + (dataReturned ? f.returnedDataLength : 0);
  if (!copyInto(area, k.offset, f.key.first(std::min<size_t>(k.length, f.key.size())))) return std::nullopt;
  k.end = std::max<uint64_t>(k.end, k.offset + k.length);
  return k;
}

}  // namespace detail

// The newer reply at parameter block `p`: data and key fields, the extension block, the
// cursor id, the transaction word, the status and the reply length.
// `written`, when given, gets the end of every byte written, the extension block's
// included where the reply length leaves it out (ops 0, 31, 64 without flag 0x4).
inline bool packNewerReply(const WireArea& area, const NewerBlock& p, const Buffers& buffers, uint32_t keyBufferSize,
                           const ReplyFacts& f, uint64_t* written = nullptr) {
  SessionHead head(area);
  bool data = returnsData(Layout::kNewer, f.status, f.code, f.keyNumber, f.handlerFlags);
  uint64_t end = p.offset() + NewerBlock::kLength + (data ? f.returnedDataLength : 0);
  if (data) {
    if (!p.setDataOffset(uint32_t(buffers.data)) || !p.setDataLength(f.returnedDataLength)) return false;
  } else if (!p.setDataLength(0)) {
    return false;
  }
  auto key = detail::placeKey(area, Layout::kNewer, f, buffers, keyBufferSize, data, end);
  if (!key) return false;
  if (key->returned) {
    if (!p.setKeyOffset(uint32_t(key->offset)) || !p.setKeyLength(key->length)) return false;
  } else if (returnsNothing(f.status, f.code) && !p.setKeyLength(0)) {
    return false;
  }
  end = key->end;
  // The extension block follows the key.
  uint64_t e = end;
  ExtensionForm form = extensionForm(p.recordVersion().value_or(0), f.position[34]);
  bool longForm = form.openLength == 51;
  uint16_t lengthWord = 0;
  if (!area.setU16(e, 0)) return false;
  if (carriesKeyLengths(key->status, f.code) && f.keyLengths) {
    lengthWord = form.openLength;
    if (!detail::copyInto(area, e + form.openBytesAt, f.keyLengths->subspan(kKeyLengthsFrom, kKeyLengthsCopied)))
      return false;
  }
  if (!p.setCursorId(f.cursorId)) return false;
  bool position = request::VcdeOpFlag04(f.code);
  if (position) {
    if (!area.setU8(e + 2, f.position[38]) || !detail::copyInto(area, e + 3, f.position.subspan(41, 12)) ||
        !area.setU16(e + 15, detail::positionU16(f, 100)))
      return false;
    if (longForm && (!area.setU32(e + 17, detail::positionU32(f, 26)) || !area.setU32(e + 21, detail::positionU32(f, 30))))
      return false;
    if (lengthWord == 0) lengthWord = form.positionLength;
    end += lengthWord;
  }
  if (!area.setU16(e, lengthWord) || !p.setExtensionOffset(position ? uint32_t(e) : 0)) return false;
  if (end > 0xFFFF) return false;
  if (written) *written = std::max<uint64_t>(end, e + std::max<uint16_t>(lengthWord, 2));
  return p.setTransactionWord(f.transactionWord) && head.setStatus(key->status) && head.setLength(uint16_t(end));
}

// The older reply: data and key fields, the trailing blocks (the position record and,
// for the opens, the op-15 bytes), the cursor id, the status and the operation word.
inline bool packOlderReply(const WireArea& area, const Buffers& buffers, const ReplyFacts& f) {
  SessionHead head(area);
  OlderRequest r(area);
  bool data = returnsData(Layout::kOlder, f.status, f.code, f.keyNumber, f.handlerFlags);
  uint64_t end = OlderRequest::kLength + (data ? f.returnedDataLength : 0);
  if (data && (!r.setReturnedDataOffset(uint32_t(buffers.data)) || !r.setDataLength(uint16_t(f.returnedDataLength))))
    return false;
  auto key = detail::placeKey(area, Layout::kOlder, f, buffers, kOlderKeyBufferSize, data, end);
  if (!key) return false;
  if (key->returned && (!r.setKeyLength(uint8_t(key->length)) || !r.setKeyOffset(uint32_t(key->offset)))) return false;
  end = key->end;
  uint64_t trailing = end;
  if (carriesKeyLengths(f.status, f.code) && f.keyLengths) {
    if (!detail::copyInto(area, trailing + kOlderPositionRecord, f.keyLengths->subspan(kKeyLengthsFrom, kKeyLengthsCopied)))
      return false;
    end += olderKeyLengthsGrowth(f.code);
  }
  if (!r.setCursorId(uint16_t(f.cursorId))) return false;
  if (request::VcdeOpFlag04(f.code) && f.cursorId != OlderRequest::kNoCursor) {
    if (!detail::copyInto(area, trailing, f.position.subspan(41, 12)) ||
        !area.setU16(trailing + 12, detail::positionU16(f, 100)))
      return false;
    end += kOlderPositionRecord;
  }
  if (end > 0xFFFF) return false;
  return r.setTrailingBlocks(uint32_t(trailing)) && head.setLength(uint16_t(end)) && r.setTrailingWord() &&
         head.setStatus(f.status) && r.setOperation(uint16_t(f.code | f.handlerFlags));
}

}  // namespace clcache::sessions::wire
