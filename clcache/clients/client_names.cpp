/*
 * Works out a client record's three fixed-size names from its request and later hands the first
 * one back to a request frame. VcdeNameClient clears the names, then chooses one source by two
 * identity bytes, the session flag, the reconnect flag and the operation. Client text is
 * unscrambled where needed, converted to the engine's code page and truncated into the record.
 * VcdeRefreshClientName either repeats that naming or converts the stored name to UTF-16, relying
 * on the name length the naming step left behind.
 */
#include "clcache/clients/client_names.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "clcache/request/client_record.h"
#include "clcache/request/request_frame.h"
#include "clcache/support/engine_helpers.h"
#include "clcache/support/utf8_tools.h"

namespace {
constexpr size_t kNameRoom = VcdeClient::kNameSize;  // 51 bytes and the terminator
constexpr uint32_t kSessionFlag = 0x8000;
constexpr size_t kItemLimit = 128, kHostLimit = 32;
constexpr size_t kUsr1Limit = 1024, kUsr1Head = 8;
constexpr size_t kPathLimit = 255;

// Bits pushed out at the top come back at the bottom: 0x81 rotated by 1 gives 0x03.
uint8_t rotl8(uint8_t value, unsigned by) {
  by &= 7;
  return by == 0 ? value : uint8_t((value << by) | (value >> (8 - by)));
}
uint8_t rotr8(uint8_t value, unsigned by) {
  by &= 7;
  return by == 0 ? value : uint8_t((value >> by) | (value << (8 - by)));
}
// Reads the low byte first and needs no alignment: bytes 34 12 give 0x1234.
uint16_t readU16(const uint8_t* at) { return uint16_t(at[0] | (at[1] << 8)); }

bool tagIs(const VcdeClient* client, const char* tag) {
  return client->identity[12] == uint8_t(tag[0]) && client->identity[13] == uint8_t(tag[1]);
}
// Expects the operation already reduced modulo 100, so a request with 142 is tested as 42.
bool isPathOperation(int operation) {
  return operation == 0 || operation == 14 || operation == 42 || operation == 64 || operation == 78 ||
         operation == 92;
}

// The bytes of a request, bounded by the key length.
struct Bytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// UTF-8 from the client into the engine's code page ("?" for what it lacks), cut at
// `limit` bytes first.
std::string fromClient(const uint8_t* text, size_t length, size_t limit) {
  // The limit counts input bytes and applies before the search for a zero, so a zero beyond it has
  // no effect.
  length = std::min(length, limit);
  const auto* end = static_cast<const uint8_t*>(std::memchr(text, 0, length));
  if (end != nullptr) length = size_t(end - text);
  if (length == 0) return {};
  std::string out(length * 4 + 4, '\0');
  // Goes in as the space available and comes back as the converted length, which the resize below
  // uses.
  int32_t room = int32_t(out.size());
  if (VcdeConvertText(kVcdeFromUtf8, out.data(), &room, kVcdeConvert, reinterpret_cast<const char*>(text),
                      int32_t(length), "?") != 0)
    return {};
  out.resize(size_t(room));
  return out;
}

void setName(char* name, std::string_view text) {
  // A string_view need not end in a zero, but the truncating copy is given a C string.
  const std::string copy(text);
  Utf8CopyTruncate(name, copy.c_str(), kNameRoom);
}

std::string_view afterLastBackslash(std::string_view text) {
  // "DOM\ann" gives "ann"; text without a backslash is kept whole, and text ending in one gives an
  // empty view.
  const size_t cut = text.rfind('\\');
  return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

std::string unscrambled(const uint8_t* text, size_t length, size_t limit) {
  length = std::min(length, limit);
  // Unscrambling works in place, so it runs on a copy and leaves the request's bytes as they were.
  // Cutting to the limit first is harmless, because an unscrambled byte depends only on its own
  // scrambled byte and the one before it.
  std::string copy(reinterpret_cast<const char*>(text), length);
  VcdeUnscramble(reinterpret_cast<uint8_t*>(copy.data()), copy.size());
  return fromClient(reinterpret_cast<const uint8_t*>(copy.data()), copy.size(), limit);
}

// The key buffer after the path's terminating zero; empty when there is none.
Bytes afterPath(const VcdeRequestFrame& frame) {
  if (frame.keyBuffer == nullptr) return {};
  const auto* zero = static_cast<const uint8_t*>(std::memchr(frame.keyBuffer, 0, frame.keyLength));
  if (zero == nullptr) return {};
  // Counts the zero too: a 6-byte key "ab", zero, "xyz" has 3 bytes used and 3 left.
  const size_t used = size_t(zero - frame.keyBuffer) + 1;
  return {frame.keyBuffer + used, frame.keyLength - used};
}

// The session extension: u32 value, length byte n, n scrambled bytes of domain\user.
// Answers the text (empty when the block does not fit) and the bytes after it.
bool sessionExtension(Bytes block, std::string* text, Bytes* rest) {
  if (block.size < 5) return false;
  const size_t n = block.data[4];
  // The text may end exactly at the block's end: with 12 bytes, n = 7 fits and leaves an empty
  // rest, while n = 8 is refused and both outputs stay untouched.
  if (5 + n > block.size) return false;
  *text = unscrambled(block.data + 5, n, n);
  *rest = {block.data + 5 + n, block.size - 5 - n};
  return true;
}

// "USR1", u16 version, u16 total length from the signature, items {u16 kind, u16
// length, data}. Walked only while every item lies inside the total, which lies inside
// the bytes given and 1,024.
void readUsr1(Bytes block, VcdeClient* client) {
  if (block.size < kUsr1Head || std::memcmp(block.data, "USR1", 4) != 0) return;
  if (readU16(block.data + 4) >= 2) return;
  const size_t total = readU16(block.data + 6);
  if (total < kUsr1Head || total > block.size || total > kUsr1Limit) return;
  std::string host, appended;
  bool haveHost = false;
  // The condition guarantees a whole 4-byte item header before it is read.
  for (size_t at = kUsr1Head; at + 4 <= total;) {
    const uint16_t kind = readU16(block.data + at);
    const size_t length = readU16(block.data + at + 2);
    // An overlong item ends the walk but keeps what earlier items gave. With a total of 20, an
    // item at 8 may carry 8 data bytes; 9 would end at 21.
    if (at + 4 + length > total) break;
    const uint8_t* data = block.data + at + 4;
    const bool scrambled = (kind & 0x8000) != 0;
    auto text = [&](size_t limit) {
      return scrambled ? unscrambled(data, length, limit) : fromClient(data, length, limit);
    };
    // The top bit only marks scrambling, so 0x8004 is handled as item 4 with scrambled text.
    switch (kind & 0xFFF) {
      case 4: setName(client->names[0], text(kItemLimit)); break;
      case 32: setName(client->names[2], text(kItemLimit)); break;
      case 128: host = text(kHostLimit), haveHost = true; break;
      case 64: appended += text(kItemLimit); break;
      default: break;
    }
    at += 4 + length;
  }
  // Composed after the walk so that item order between host and appended parts doesn't matter. A
  // host alone gives "host:", and with neither part the name is left alone.
  if (haveHost || !appended.empty()) setName(client->names[1], haveHost ? host + ":" + appended : appended);
}

void nameFromUserBlock(const VcdeRequestFrame& frame, int operation, VcdeClient* client) {
  // Operation 42 has the block at the start of the key buffer; the other operations have it behind
  // the path.
  Bytes block = operation == 42 ? Bytes{frame.keyBuffer, frame.keyBuffer ? frame.keyLength : 0} : afterPath(frame);
  std::string text;
  // Both layouts keep the length at offset 4 and the text at 5; the signature decides whether the
  // first four bytes are "USER" or a session value.
  if (block.size >= 5 && std::memcmp(block.data, "USER", 4) == 0) {
    const size_t n = block.data[4];
    if (5 + n > block.size) return;
    text = unscrambled(block.data + 5, n, n);
  } else {
    Bytes rest;
    if (!sessionExtension(block, &text, &rest)) return;
  }
  setName(client->names[1], text);
  if (client->names[0][0] == 0) setName(client->names[0], text);
  // Taken from the stored name, so it must follow that assignment and sees the text after
  // truncation.
  setName(client->names[2], afterLastBackslash(client->names[1]));
}

// Session clients doing a path operation that is not a server open: the client name
// from the session extension, copied into the other two. Answers false for a client
// that is not a session client.
bool nameFromSession(const VcdeRequestFrame& frame, int operation, VcdeClient* client) {
  if ((frame.clientFlags & kSessionFlag) == 0) return false;
  // True here means handled, not named: the caller then skips its fallback and the names stay
  // cleared.
  if (!isPathOperation(operation) || frame.serverOpenFlag != 0) return true;
  std::string text;
  Bytes rest;
  if (!sessionExtension(afterPath(frame), &text, &rest)) return true;
  setName(client->names[0], afterLastBackslash(text));
  std::memcpy(client->names[1], client->names[0], kNameRoom);
  std::memcpy(client->names[2], client->names[0], kNameRoom);
  return true;
}

void nameFromPath(const VcdeRequestFrame& frame, VcdeClient* client) {
  if (frame.keyBuffer == nullptr) return;
  const auto* zero = static_cast<const uint8_t*>(std::memchr(frame.keyBuffer, 0, frame.keyLength));
  const size_t length = zero != nullptr ? size_t(zero - frame.keyBuffer) : frame.keyLength;
  std::string path = fromClient(frame.keyBuffer, length, kPathLimit);
  while (!path.empty() && path.back() == ' ') path.pop_back();
  // "a/b/c" gives "WSQL:a/b" as first name and "WSQL:c" as second; without a slash the first is
  // just "WSQL:" and the whole path goes into the second.
  const size_t cut = path.rfind('/');
  const std::string head = cut == std::string::npos ? std::string() : path.substr(0, cut);
  const std::string tail = cut == std::string::npos ? path : path.substr(cut + 1);
  setName(client->names[0], "WSQL:" + head);
  setName(client->names[2], "WSQL:" + tail);
  std::memcpy(client->names[1], client->names[0], kNameRoom);
}

void copyClientName(VcdeClient* client) {
  std::memcpy(client->names[1], client->names[0], kNameRoom);
  std::memcpy(client->names[2], client->names[0], kNameRoom);
}
}  // namespace

void VcdeUnscramble(uint8_t* bytes, size_t count) {
  if (count == 0) return;
  // Runs downwards because the byte below must still be scrambled when it is subtracted. For 10 20
  // (hex), the second becomes 40 - 10 = 30 and the first then becomes F0.
  for (size_t i = count - 1; i >= 1; --i) bytes[i] = uint8_t(rotl8(bytes[i], unsigned(i % 8)) - bytes[i - 1]);
  bytes[0] = uint8_t(-bytes[0]);
}

void VcdeScramble(uint8_t* bytes, size_t count) {
  if (count == 0) return;
  bytes[0] = uint8_t(-bytes[0]);
  // Runs upwards so that the byte added is already scrambled, matching what unscrambling
  // subtracts: F0 30 (hex) turns back into 10 20.
  for (size_t i = 1; i < count; ++i) bytes[i] = rotr8(uint8_t(bytes[i] + bytes[i - 1]), unsigned(i % 8));
}

uint16_t VcdeNameClient(VcdeRequestFrame& frame, VcdeClient* client, bool reconnecting) {
  // Paths below that find no usable text leave the names untouched, so without this a rename could
  // keep old ones.
  std::memset(client->names, 0, sizeof client->names);
  const int operation = frame.operation % 100;
  const bool session = (frame.clientFlags & kSessionFlag) != 0;
  const bool extended = (client->identity[15] & 0x80) != 0;
  const bool remoteTag = tagIs(client, "RC") || tagIs(client, "PE") || tagIs(client, "RE");
  const bool localTag = tagIs(client, "RI") || tagIs(client, "LM");
  if (tagIs(client, "##")) {
    if (isPathOperation(operation)) nameFromUserBlock(frame, operation, client);
  } else if (remoteTag && extended) {
    if (isPathOperation(operation)) {
      if (session) {
        std::string text;
        Bytes rest;
        if (sessionExtension(afterPath(frame), &text, &rest)) readUsr1(rest, client);
      } else if (frame.extensionBlock != nullptr) {
        // The caller's own extension block: its length is the block's own total.
        const auto* block = static_cast<const uint8_t*>(frame.extensionBlock);
        readUsr1({block, kUsr1Head + size_t(readU16(block + 6))}, client);
      }
    }
  } else if (reconnecting && !remoteTag && !localTag) {
    nameFromPath(frame, client);
  } else if (!nameFromSession(frame, operation, client)) {
    // Reached only without the session flag; a client with neither tag gets three empty names and
    // length 0.
    if (localTag) {
      setName(client->names[0], "VCDE");
    }
    copyClientName(client);
  }
  client->nameLength = uint32_t(std::strlen(client->names[0]));
  return 0;
}

uint16_t VcdeRefreshClientName(VcdeRequestFrame& frame, VcdeClient* client, bool reconnecting) {
  const int32_t key = frame.keyNumber;
  if (frame.operation % 100 == 42 && (key == 1 || key == 2 || key == 5 || key == 6))
    return VcdeNameClient(frame, client, reconnecting);
  char utf8[kNameRoom * 4];
  int32_t room = int32_t(sizeof utf8);
  size_t units = 0;
  if (VcdeConvertText(kVcdeToUtf8, utf8, &room, kVcdeConvert, client->names[0], int32_t(client->nameLength), "?") ==
      0) {
    const auto* at = reinterpret_cast<const uint8_t*>(utf8);
    const auto* end = at + room;
    // Leaves room for a surrogate pair plus the terminating zero, whichever kind of character
    // comes next.
    while (at < end && units + 2 < VcdeRequestFrame::kTextUnits) {
      const uint32_t length = Utf8SequenceLength(*at);
      if (length == 0 || length > uint32_t(end - at)) break;
      const uint32_t code = Utf8DecodeChar(at, end - 1);
      if (code == 0) break;
      if (code >= 0x10000) {
        // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
        frame.clientName[units++] = char16_t(0xD800 + ((code - 0x10000) >> 10));
        frame.clientName[units++] = char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
      } else {
        frame.clientName[units++] = char16_t(code);
      }
      at += length;
    }
  }
  // Also runs when the conversion failed; the frame then gets an empty name, and the flag is still
  // set.
  frame.clientName[units] = 0;
  frame.openFlags |= 0x10;
  return 0;
}
