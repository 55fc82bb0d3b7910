/*
 * Sends management requests to the engine over one kept socket and holds the open-file names of
 * the last snapshot. A public call that asks the engine builds a payload starting with the entry
 * code; ask then frames it, connects when there is no connection, and splits the reply into a
 * status and the bytes after it. The public methods take mutex_ and the private ones do not,
 * because the mutex is not recursive. takeSnapshot must succeed before copyName can give a name.
 */
#include "platform/vcde/zmi/zmi_client.h"

#include <unistd.h>

#include <cstring>

#include "platform/vcde/wire/frame.h"

namespace vcde::zmi {
namespace {

// Reads the rows of a snapshot reply (after its status word); false when the reply is
// not well formed.
bool parseRows(const std::vector<uint8_t>& reply, std::vector<std::string>& rows) {
  // The layout is a u32 row count, then for each row a u32 length and that many bytes: the single
  // row "AB" takes 4 + 4 + 2 = 10 bytes.
  if (reply.size() < 4) return false;
  uint32_t count = wire::getU32(reply.data());
  size_t at = 4;
  rows.clear();
  for (uint32_t i = 0; i < count; ++i) {
    // `at` never passes reply.size(), so the unsigned subtraction cannot wrap; a count larger than
    // the rows present runs out of bytes here.
    if (reply.size() - at < 4) return false;
    uint32_t length = wire::getU32(reply.data() + at);
    at += 4;
    if (reply.size() - at < length) return false;
    rows.emplace_back(reinterpret_cast<const char*>(reply.data() + at), length);
    at += length;
  }
  // Bytes left over after the last row also make the reply malformed.
  return at == reply.size();
}

}  // namespace

ZmiClient::~ZmiClient() { closeConnection(); }

ZmiClient& ZmiClient::instance() {
  static ZmiClient client;
  return client;
}

uint16_t ZmiClient::start() {
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> reply;
  return ask(EntryCode::kStart, reply);
}

uint16_t ZmiClient::takeSnapshot(uint32_t& count) {
  std::lock_guard lock(mutex_);
  // A failed call leaves no snapshot behind, so no stale list can be read after it.
  snapshot_.reset();
  std::vector<uint8_t> reply;
  if (uint16_t status = ask(EntryCode::kGetOpenFilesData, reply)) return status;
  std::vector<std::string> rows;
  if (!parseRows(reply, rows)) return kFail;
  count = uint32_t(rows.size());
  snapshot_ = std::move(rows);
  return kSuccess;
}

uint16_t ZmiClient::copyName(uint32_t index, uint32_t& len, char* buf) {
  std::lock_guard lock(mutex_);
  if (!snapshot_) return kInvalidSequence;
  if (index >= snapshot_->size()) return kOutOfRange;
  const std::string& name = (*snapshot_)[index];
  // Names come from a frame of at most kMaxReplyFrameSize bytes, so this fits.
  uint32_t needed = uint32_t(name.size()) + 1;
  // The size is checked before the pointer, so a null buf with len 0 learns the size without a
  // round trip.
  if (len < needed) {
    len = needed;
    return kBufferTooSmall;
  }
  if (!buf) return kNullPointer;
  std::vector<uint8_t> reply;
  // The text comes from the snapshot; the round trip only supplies a status, and a non-zero one
  // leaves buf and len as they were.
  if (uint16_t status = ask(EntryCode::kGetOpenFileName, reply)) return status;
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  len = needed;
  return kSuccess;
}

void ZmiClient::freeSnapshot() {
  std::lock_guard lock(mutex_);
  snapshot_.reset();
}

void ZmiClient::reset() {
  std::lock_guard lock(mutex_);
  snapshot_.reset();
  closeConnection();
}

// `answer` must not be null: it is written on success without a check.
uint16_t ZmiClient::call(EntryCode entry, const Fields& arguments, Fields* answer) {
  std::vector<uint8_t> payload;
  wire::appendU32(payload, uint32_t(entry));
  appendFields(payload, arguments);
  std::lock_guard lock(mutex_);
  std::vector<uint8_t> reply;
  if (uint16_t status = ask(payload, reply)) return status;
  std::optional<Fields> fields = parseFields(reply);
  if (!fields) return kFail;
  *answer = std::move(*fields);
  return kSuccess;
}

uint16_t ZmiClient::ask(EntryCode entry, std::vector<uint8_t>& reply) {
  std::vector<uint8_t> payload;
  wire::appendU32(payload, uint32_t(entry));
  return ask(payload, reply);
}

uint16_t ZmiClient::ask(const std::vector<uint8_t>& payload, std::vector<uint8_t>& reply) {
  std::vector<uint8_t> request = wire::makeRequestFrame(wire::FrameKind::kManagement, payload);
  std::vector<uint8_t> frame;
  bool served = false;
  for (int attempt = 0; attempt < 2 && !served; ++attempt) {
    // A kept connection may have died with an earlier engine: one fresh try then.
    bool fresh = fd_ < 0;
    if (fresh) {
      fd_ = wire::connectTo(wire::socketPath());
      if (fd_ < 0) return kFail;
    }
    served = exchange(request, frame);
    if (!served) {
      // This sets fd_ to -1, which makes the second pass connect afresh.
      closeConnection();
      if (fresh) return kFail;
    }
  }
  if (!served) return kFail;
  // Header status non-zero: the engine refused the frame itself.
  if (wire::getU32(frame.data()) != wire::kReplyMagic || wire::getU16(frame.data() + 8) != 0 ||
      frame.size() < wire::kReplyHeaderSize + kReplyStatusSize) {
    // The next call then starts on a new connection instead of reading on in this stream.
    closeConnection();
    return kFail;
  }
  uint16_t status = wire::getU16(frame.data() + wire::kReplyHeaderSize);
  reply.assign(frame.begin() + wire::kReplyHeaderSize + kReplyStatusSize, frame.end());
  return status;
}

bool ZmiClient::exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& frame) {
  return wire::sendFrame(fd_, request) &&
         wire::receiveFrame(fd_, frame, wire::kReplyHeaderSize, kMaxReplyFrameSize) == wire::ReceiveResult::kOk;
}

void ZmiClient::closeConnection() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace vcde::zmi
