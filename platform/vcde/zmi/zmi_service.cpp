#include "platform/vcde/zmi/zmi_service.h"

#include "platform/vcde/wire/frame.h"
#include "platform/vcde/zmi/zmi_fault_table.h"
#include "platform/vcde/zmi/zmi_protocol.h"
#include "platform/win32/utf.h"

namespace vcde {
namespace {

using zmi::EntryCode;

std::vector<uint8_t> statusReply(uint16_t status) {
  std::vector<uint8_t> reply;
  wire::appendU16(reply, status);
  wire::appendU16(reply, 0);
  return reply;
}

std::vector<uint8_t> snapshotReply(const std::vector<std::u16string>& paths) {
  std::vector<uint8_t> reply = statusReply(zmi::kSuccess);
  wire::appendU32(reply, uint32_t(paths.size()));
  for (const std::u16string& path : paths) {
    // A path is shown, never reopened from this text, so an unpaired surrogate may
    // become U+FFFD rather than lose the row.
    std::string name = vqwin::to_utf8_replacing(path);
    wire::appendU32(reply, uint32_t(name.size()));
    wire::appendBytes(reply, name.data(), name.size());
    if (reply.size() + wire::kReplyHeaderSize > zmi::kMaxReplyFrameSize) {
      return statusReply(zmi::kDataUnavailable);
    }
  }
  return reply;
}

std::optional<EntryCode> entryNamed(std::string_view name) {
  if (name == "VlStart") return EntryCode::kStart;
  if (name == "VlGetOpenFilesData") return EntryCode::kGetOpenFilesData;
  if (name == "VlGetOpenFileName") return EntryCode::kGetOpenFileName;
  return std::nullopt;
}

}  // namespace

std::vector<uint8_t> serveManagementRequest(std::span<const uint8_t> payload, const OpenCursorSource& source) {
  try {
    if (payload.size() != zmi::kRequestPayloadSize) return statusReply(zmi::kInvalidDataType);
    uint32_t code = wire::getU32(payload.data());
    if (code < uint32_t(EntryCode::kStart) || code > uint32_t(EntryCode::kGetOpenFileName)) {
      return statusReply(zmi::kInvalidSelection);
    }
    EntryCode entry = EntryCode(code);
    if (std::optional<uint16_t> fault = zmi::faultTable().take(entry)) return statusReply(*fault);
    if (entry != EntryCode::kGetOpenFilesData) return statusReply(zmi::kSuccess);
    return snapshotReply(source.openCursorPaths());
  } catch (...) {
    // The source or an allocation failed: the asking side sees a plain failure.
    return statusReply(zmi::kFail);
  }
}

bool setZmiFault(std::string_view entry, uint16_t status, uint32_t times) {
  std::optional<EntryCode> code = entryNamed(entry);
  if (!code) return false;
  zmi::faultTable().set(*code, status, times);
  return true;
}

void clearZmiFaults() { zmi::faultTable().clear(); }

}  // namespace vcde
