// The fourteen entries over the engine's frames 5-9 (netl_abi.h).
#include "platform/vcde/netl/netl_abi.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vcde/netl/layer_state.h"
#include "platform/vcde/netl/server_names.h"
#include "platform/vcde/wire/frame.h"

namespace {

using vcde::netl::LayerSession;
using vcde::netl::LayerState;
using vcde::netl::ServerLink;
namespace wire = vcde::wire;

// One request on the calling thread's link to `socketPath`: the reply's status, or
// 3019 when the engine is unreachable or the link fails (then dropped).
uint32_t call(const std::string& socketPath, wire::FrameKind kind, std::span<const uint8_t> payload,
              std::vector<uint8_t>* reply) {
  LayerState& state = LayerState::instance();
  ServerLink* link = state.link(socketPath);
  if (!link) return kNlStatusUnreachable;
  // A false return means the link itself failed, so it is dropped and the thread's next call
  // connects anew. An error status from the engine comes back in a complete reply and leaves the
  // link in place.
  if (!link->exchange(kind, payload, reply)) {
    state.dropLink(socketPath);
    return kNlStatusUnreachable;
  }
  return wire::getU16(reply->data() + 8);
}

std::span<const uint8_t> replyPayload(const std::vector<uint8_t>& reply) {
  return std::span<const uint8_t>(reply).subspan(wire::kReplyHeaderSize);
}

// An information request: the reply, cut to the capacity, copied to `out`.
uint32_t information(const std::string& socketPath, wire::NlInfoRequest request, void* out, uint32_t capacity) {
  // A null area is accepted only with capacity 0; the engine's reply must then be empty, or the
  // size check below answers 22.
  if (!out && capacity) return kNlStatusBlockSize;
  request.capacity = capacity;
  std::vector<uint8_t> reply;
  if (uint32_t status = call(socketPath, wire::FrameKind::kNlInfo, request.encode(), &reply)) return status;
  std::span<const uint8_t> bytes = replyPayload(reply);
  if (bytes.size() > capacity) return kNlStatusBlockSize;
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return 0;
}

}  // namespace

extern "C" {

uint32_t nlInitialize(uint32_t) {
  const char* text = std::getenv("VCDE_NL_INIT_STATUS");
  uint32_t status = 0;
  if (text && *text) {
    auto [end, error] = std::from_chars(text, text + std::strlen(text), status);
    // The whole text must be a number. "12x" parses as 12 but stops at the x, so the status is set
    // back to 0; a value too large for 32 bits also gives 0.
    if (error != std::errc() || *end != '\0') status = 0;
  }
  return status;
}

uint32_t nlDeinitialize(uint32_t) {
  LayerState::instance().closeAll();
  return 0;
}

uint32_t nlOpenSessionByNameWithProcessID(uint32_t* session, const char* serverName, uint32_t p38, uint32_t p30,
                                          uint32_t p26, uint32_t ownerPid) {
  if (!session) return kNlStatusBlockSize;
  wire::NlOpenRequest request;
  request.p38 = p38;
  request.p30 = p30;
  request.p26 = p26;
  request.ownerPid = ownerPid;
  request.serverName = serverName ? serverName : "";
  std::string path = vcde::netl::serverSocketPath(request.serverName);
  std::vector<uint8_t> reply;
  if (uint32_t status = call(path, wire::FrameKind::kNlOpen, request.encode(), &reply)) return status;
  std::span<const uint8_t> bytes = replyPayload(reply);
  // The payload must be exactly the engine's 4-byte session handle; a reply of another size counts
  // as an engine that cannot be used.
  if (bytes.size() != 4) return kNlStatusUnreachable;
  uint32_t handle = LayerState::instance().addSession({path, wire::getU32(bytes.data()), nullptr});
  if (!handle) return kNlStatusUnreachable;
  *session = handle;
  return 0;
}

uint32_t nlCloseSession(uint32_t session) {
  LayerState& state = LayerState::instance();
  std::optional<LayerSession> s = state.session(session);
  if (!s) return kNlStatusUnknownSession;
  // The entry goes before the engine is asked, so a second close answers 2 even when this request
  // fails. The copy in s still holds the socket path and the engine's handle that the request
  // needs.
  state.removeSession(session);
  std::vector<uint8_t> reply;
  return call(s->socketPath, wire::FrameKind::kNlClose, wire::encodeSessionPayload(s->engineHandle), &reply);
}

uint32_t nlOpenSqlNotifySession(uint32_t* notify, void* nameArea, uint32_t* flag, uint32_t session) {
  LayerState& state = LayerState::instance();
  std::optional<LayerSession> s = state.session(session);
  if (!s) return kNlStatusUnknownSession;
  // The stream gets a connection of its own instead of the thread's link, because notify frames
  // arrive on it unasked and would mix with the replies to requests.
  std::shared_ptr<ServerLink> link = ServerLink::connect(s->socketPath);
  if (!link) return kNlStatusUnreachable;
  std::vector<uint8_t> reply;
  if (!link->exchange(wire::FrameKind::kNlNotify, wire::encodeSessionPayload(s->engineHandle), &reply)) {
    return kNlStatusUnreachable;
  }
  // On a refusal the only reference to the new link goes with this return, and a stream the
  // session already had stays as it was.
  if (uint16_t status = wire::getU16(reply.data() + 8)) return status;
  std::span<const uint8_t> bytes = replyPayload(reply);
  if (bytes.size() != 8) return kNlStatusUnreachable;
  // Another thread may have closed the session during the exchange; setNotify then finds no entry
  // and the new stream is given up. The link enters the table only after its reply has been read,
  // so no waiter can take that reply for a notify frame.
  if (!state.setNotify(session, std::move(link))) return kNlStatusUnknownSession;
  // The notify handle is the session's own handle in this layer.
  uint8_t handle[4];
  wire::putU32(handle, session);
  if (notify) std::memcpy(notify, handle, sizeof handle);
  if (nameArea && nameArea != notify) std::memcpy(nameArea, handle, sizeof handle);
  if (flag) *flag = wire::getU32(bytes.data() + 4);
  return 0;
}

uint32_t nlCloseSqlNotifySession(uint32_t session) {
  // Closing a session that has no stream open also answers 0, since setNotify reports only whether
  // the session exists.
  return LayerState::instance().setNotify(session, nullptr) ? 0 : kNlStatusUnknownSession;
}

uint32_t nlWaitForVQRespond(uint32_t session, NlNotifyRoutine routine) {
  std::optional<LayerSession> s = LayerState::instance().session(session);
  if (!s) return kNlStatusUnknownSession;
  if (!s->notify) return kNlStatusStreamEnded;
  std::vector<uint8_t> frame;
  // Waits on the copy's shared_ptr with no lock held, so other threads can go on using the layer
  // and may close this stream during the wait.
  switch (s->notify->waitFrame(vcde::netl::waitTimeout(), &frame)) {
    case ServerLink::Wait::kTimedOut:
      return kNlStatusWaitTimedOut;
    case ServerLink::Wait::kEnded:
      return kNlStatusStreamEnded;
    case ServerLink::Wait::kFrame:
      break;
  }
  uint32_t engineSession = 0;
  std::span<const uint8_t> entries;
  if (!wire::decodeNotifyFrame(frame, &engineSession, &entries)) return kNlStatusStreamEnded;
  // The routine runs on the waiting thread and gets this layer's handle, not the engine's. The
  // entries point into the local frame and are valid only during the call. With a null routine the
  // frame is taken and dropped.
  if (routine) routine(session, uint32_t(entries.size() / wire::kNotifyEntrySize), entries.data());
  return 0;
}

uint32_t nlTransactRequestWithProcessID(uint32_t session, const void* request, void* reply, uint32_t capacity,
                                        uint32_t ownerPid) {
  if (!request || !reply) return kNlStatusBlockSize;
  // The first two bytes are read before any size is checked, so the request must hold at least
  // those. The length is tested against the capacity as well as the block limits: with a capacity
  // of 64, a block that says 65 answers 22 and nothing is sent.
  uint32_t length = wire::getU16(static_cast<const uint8_t*>(request));
  uint32_t room = std::min(capacity, wire::kMaxBlockLength);
  if (length < wire::kMinBlockLength || length > room) return kNlStatusBlockSize;
  std::optional<LayerSession> s = LayerState::instance().session(session);
  if (!s) return kNlStatusUnknownSession;
  wire::NlTransactRequest transact;
  transact.session = s->engineHandle;
  transact.ownerPid = ownerPid;
  transact.capacity = room;
  transact.block = std::span<const uint8_t>(static_cast<const uint8_t*>(request), length);
  std::vector<uint8_t> answer;
  if (uint32_t status = call(s->socketPath, wire::FrameKind::kNlTransact, transact.encode(), &answer)) return status;
  std::span<const uint8_t> bytes = replyPayload(answer);
  // The payload is a u32 length followed by the block, and the two must agree: a 100-byte block
  // arrives as 104 bytes that begin with 100.
  if (bytes.size() < 4 || wire::getU32(bytes.data()) != bytes.size() - 4) return kNlStatusUnreachable;
  if (bytes.size() - 4 > capacity) return kNlStatusBlockSize;
  // Reached only after every check, so a call that fails leaves the caller's buffer, often the
  // request itself, unchanged.
  std::memmove(reply, bytes.data() + 4, bytes.size() - 4);
  return 0;
}

uint32_t nlGetAuthenticationContext(uint32_t p26, uint32_t p34, uint32_t p30, const char* serverName, void* reply,
                                    uint32_t capacity) {
  wire::NlInfoRequest request;
  request.what = uint32_t(wire::NlInfoKind::kAuthenticationContext);
  request.p26 = p26;
  request.p30 = p30;
  request.p34 = p34;
  request.serverName = serverName ? serverName : "";
  // No session is needed: the name alone picks the socket, and the request goes over this thread's
  // link to it, connected now if there is none.
  return information(vcde::netl::serverSocketPath(request.serverName), request, reply, capacity);
}

uint32_t nlGetSessionInfo(uint32_t session, uint32_t p38, void* reply, uint32_t capacity) {
  std::optional<LayerSession> s = LayerState::instance().session(session);
  if (!s) return kNlStatusUnknownSession;
  wire::NlInfoRequest request;
  request.what = uint32_t(wire::NlInfoKind::kSessionInformation);
  request.session = s->engineHandle;
  request.p38 = p38;
  // The status is held back because a successful reply still needs its word at offset 4 changed
  // from the engine's handle to the one the caller passed in.
  uint32_t status = information(s->socketPath, request, reply, capacity);
  // The session word names the session as this layer's callers know it.
  if (status == 0 && capacity >= 8) wire::putU32(static_cast<uint8_t*>(reply) + 4, session);
  return status;
}

uint32_t nlGetEngineVersion(uint32_t session, void* reply, uint32_t capacity) {
  std::optional<LayerSession> s = LayerState::instance().session(session);
  if (!s) return kNlStatusUnknownSession;
  wire::NlInfoRequest request;
  request.what = uint32_t(wire::NlInfoKind::kEngineVersion);
  request.session = s->engineHandle;
  return information(s->socketPath, request, reply, capacity);
}

uint32_t nlOpenSessionByName(...) { return kNlStatusNotServed; }
uint32_t nlTransactRequest(...) { return kNlStatusNotServed; }
uint32_t nlNormalizePath(...) { return kNlStatusNotServed; }

}  // extern "C"
