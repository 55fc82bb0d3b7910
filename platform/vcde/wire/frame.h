// The engine's wire frames: the header every frame starts with, the frame kinds, the
// record request and reply layouts, little-endian field helpers, and whole-frame I/O
// over a connected stream socket.
//
// Every frame starts with u32 magic, u32 total length (header included), and a request
// carries a u32 kind after that; a reply (all kinds) starts with 'VRP1', the length and
// a u16 status. Frames are little-endian. sendFrame/receiveFrame move one whole frame
// and refuse a length outside [header, maximum], so a peer can never make the reader
// allocate more than the maximum. Plain functions without state: thread-safe; the I/O
// calls block until the frame is moved, the peer closes, or an error occurs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace vcde::wire {

// 'VRQ1' and 'VRP1' as the little-endian u32 whose bytes read "VRQ1" / "VRP1".
constexpr uint32_t kRequestMagic = 0x31515256;
constexpr uint32_t kReplyMagic = 0x31505256;

enum class FrameKind : uint32_t {
  kRecord = 1,      // a record-manager request (vcdeID)
  kManagement = 2,  // a management-interface request (payload owned by the zmi service)
  kControl = 3,     // a control request of vcdectl (text command in the payload)
  kHello = 4,       // the client's code page; first frame of a client connection
  kNlOpen = 5,      // the network layer opens a cache session
  kNlClose = 6,     // ... closes one
  kNlTransact = 7,  // ... sends one block of a session and takes its reply
  kNlNotify = 8,    // ... turns its connection into the session's notify stream
  kNlInfo = 9,      // ... asks the version, session information or authentication context
};

// Request header: magic, total length, kind.
constexpr size_t kRequestHeaderSize = 12;
// Reply header: magic, total length, u16 status, u16 0.
constexpr size_t kReplyHeaderSize = 12;

// Sizes fixed by the record interface.
constexpr size_t kPositionBlockSize = 128;
constexpr size_t kClientRecordSize = 32;

// Kind 1 request, after the request header: u32 op, i32 key number, u32 data length
// in, u32 data buffer size, u32 key length in, u32 key buffer size, the position
// block, the client record; then the data bytes (data length in of them) and the key
// bytes (min(key length in, key buffer size) of them).
constexpr size_t kRecordRequestFixedSize = 24 + kPositionBlockSize + kClientRecordSize;
// Kind 1 reply, after the reply header: u32 data length out, u32 key length out, the
// position block, u32 transaction word; then the data bytes and the key bytes.
constexpr size_t kRecordReplyFixedSize = 8 + kPositionBlockSize + 4;

// The hello payload: u32 code page. UTF-8 (8) is the default.
constexpr size_t kHelloPayloadSize = 4;
constexpr uint32_t kCodePageUtf8 = 8;

// Largest frame either side accepts: room for the engine's largest data buffer
// (131,072 bytes; the attribute loader asks 123,542) and a key buffer with their
// headers, 4 KiB in all, which covers every record request of the system.
constexpr uint32_t kMaxFrameSize = 135168;
// That largest data buffer: no data length or data buffer size of a request exceeds it.
constexpr uint32_t kMaxDataLength = 131072;

// The notify stream's frames: {'VNT1', u32 total length, u32 session, u32 count, count
// entries of 12 bytes}, at most kMaxNotifyEntries entries a frame.
constexpr uint32_t kNotifyMagic = 0x31544E56;
constexpr size_t kNotifyHeaderSize = 16;
constexpr size_t kNotifyEntrySize = 12;
constexpr uint32_t kMaxNotifyEntries = 340;

// The engine's session handles stay below 2^24: the network layer keeps the top byte
// of the handles it hands out to tell the engines it talks to apart (0 for the first),
// and an engine reads a handle that a block carries by its low bits.
constexpr uint32_t kSessionHandleMask = 0x00FFFFFF;

// A transacted block is 16 to 65,536 bytes; a larger capacity reads as the largest.
constexpr uint32_t kMinBlockLength = 16;
constexpr uint32_t kMaxBlockLength = 65536;

// Little-endian field access on byte spans. The caller checks the bounds.
inline uint16_t getU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t getU64(const uint8_t* p) { return uint64_t(getU32(p)) | (uint64_t(getU32(p + 4)) << 32); }
inline int32_t getI32(const uint8_t* p) { return int32_t(getU32(p)); }
inline void putU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void putU64(uint8_t* p, uint64_t v) {
  putU32(p, uint32_t(v));
  putU32(p + 4, uint32_t(v >> 32));
}

// Appends little-endian fields to a growing frame. The fields are written in place
// after a resize: a range insert into an empty vector sets off GCC 12's
// stringop-overflow check at -O2 (a false report on the move of the zero old bytes).
inline void appendU16(std::vector<uint8_t>& out, uint16_t v) {
  size_t at = out.size();
  out.resize(at + 2);
  putU16(out.data() + at, v);
}
inline void appendU32(std::vector<uint8_t>& out, uint32_t v) {
  size_t at = out.size();
  out.resize(at + 4);
  putU32(out.data() + at, v);
}
inline void appendBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  if (size) out.insert(out.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

// A request frame of `kind` whose payload follows the header; the length is filled in.
std::vector<uint8_t> makeRequestFrame(FrameKind kind, std::span<const uint8_t> payload);
// A reply frame with `status` whose payload follows the header.
std::vector<uint8_t> makeReplyFrame(uint16_t status, std::span<const uint8_t> payload);

// Writes all of `frame`; false when the peer is gone or the write fails (no SIGPIPE).
bool sendFrame(int fd, std::span<const uint8_t> frame);

enum class ReceiveResult {
  kOk,
  kClosed,     // the peer closed before the first byte of a frame
  kMalformed,  // a length below the header or above the maximum; nothing more is read
  kError,      // a read failed or the peer closed inside a frame
};

// Whether a frame's length field is acceptable: at least the header (and the 8 bytes
// of magic and length), at most `maxSize`.
inline bool frameLengthAcceptable(uint32_t length, size_t headerSize, uint32_t maxSize) {
  return length >= headerSize && length >= 8 && length <= maxSize;
}

// Reads one whole frame (header included) into `frame`. The length field is checked
// against [headerSize, maxSize] before anything beyond the first 8 bytes is read, so
// an over-long frame costs no allocation. The magic is not checked here: the caller
// answers a bad magic itself.
ReceiveResult receiveFrame(int fd, std::vector<uint8_t>& frame, size_t headerSize, uint32_t maxSize = kMaxFrameSize);

// Payloads of the network layer's frames (kinds 5-9). decode answers false for a
// payload shorter than its fixed part or whose lengths disagree with its size (the
// engine answers 2); the spans point into the decoded payload.
struct NlOpenRequest {
  uint32_t p38 = 0, p30 = 0, p26 = 0;  // carried for the logs, never checked
  uint32_t ownerPid = 0;               // a label: the socket's peer pid decides
  std::string serverName;
  std::vector<uint8_t> encode() const;
  static bool decode(std::span<const uint8_t> payload, NlOpenRequest* out);
};

// NL_CLOSE and NL_NOTIFY carry the session alone.
std::vector<uint8_t> encodeSessionPayload(uint32_t session);
bool decodeSessionPayload(std::span<const uint8_t> payload, uint32_t* session);

struct NlTransactRequest {
  uint32_t session = 0;
  uint32_t ownerPid = 0;
  uint32_t capacity = 0;
  std::span<const uint8_t> block;
  std::vector<uint8_t> encode() const;
  static bool decode(std::span<const uint8_t> payload, NlTransactRequest* out);
};

enum class NlInfoKind : uint32_t { kAuthenticationContext = 4, kSessionInformation = 7, kEngineVersion = 8 };

struct NlInfoRequest {
  uint32_t what = 0;
  uint32_t session = 0;
  uint32_t p26 = 0, p30 = 0, p34 = 0, p38 = 0;
  std::string serverName;
  uint32_t capacity = 0;
  std::vector<uint8_t> encode() const;
  static bool decode(std::span<const uint8_t> payload, NlInfoRequest* out);
};

// A notify frame of `session` with `entries` (a whole number of 12-byte entries, at
// most kMaxNotifyEntries of them).
std::vector<uint8_t> makeNotifyFrame(uint32_t session, std::span<const uint8_t> entries);
// Reads a whole notify frame: false for a bad magic, a count above the maximum or one
// that disagrees with the length.
bool decodeNotifyFrame(std::span<const uint8_t> frame, uint32_t* session, std::span<const uint8_t>* entries);

// The engine's socket: VCDE_SOCKET when set and not empty, else
// KORDB_ROOT/vcde/engine.sock.
std::string socketPath();
// Makes the socket's folder (mode 0700) when it is missing, and the root first when the
// socket is the default one; false when it cannot be made.
bool ensureSocketFolder();

// Connects a stream socket to `path`; -1 with errno set when the engine is unreachable.
int connectTo(const std::string& path);

}  // namespace vcde::wire
