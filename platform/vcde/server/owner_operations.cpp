/*
 * Checks and unpacks the request buffers for the owner name and the security record, then leaves
 * the change and its status to the cursor's file. The two owner calls turn a read-only cursor away
 * first; securityRecord makes no such test, so its caller must do it before a write.
 */
#include "platform/vcde/server/owner_operations.h"

#include <algorithm>
#include <span>

#include "platform/vcde/store/store_status.h"

namespace vcde::server {

namespace {

// The text before the first zero byte of `bytes` (all of them when there is none).
std::span<const uint8_t> text(std::span<const uint8_t> bytes) {
  return bytes.first(size_t(std::find(bytes.begin(), bytes.end(), uint8_t(0)) - bytes.begin()));
}

}  // namespace

uint16_t setOwner(EngineRequest& request, Cursor& cursor) {
  if (cursor.readOnly()) return store::kStatusOwnerNameMismatch;
  std::span<const uint8_t> name =
      text({request.data.data(), std::min<size_t>(request.dataLength, request.data.size())});
  std::span<const uint8_t> repeated = text({request.key.data(), std::min<size_t>(request.keyLength, request.key.size())});
  store::OwnerName owner;
  // The length test comes before the copy below, so the name fits owner. Both texts end at their
  // first zero byte, so what follows it does not count in the comparison.
  if (name.empty() || name.size() > owner.size() || !std::equal(name.begin(), name.end(), repeated.begin(), repeated.end()))
    return store::kStatusOwnerNameMismatch;
  owner.fill(' ');
  std::copy(name.begin(), name.end(), owner.begin());
  return cursor.file().setOwner(owner, uint8_t(request.keyNumber));
}

uint16_t clearOwner(Cursor& cursor) {
  if (cursor.readOnly()) return store::kStatusOwnerNameMismatch;
  return cursor.file().setOwner(std::nullopt, 0);
}

uint16_t securityRecord(EngineRequest& request, Cursor& cursor) {
  switch (request.keyNumber) {
    case kSecurityRecordRead: {
      std::vector<uint8_t> record = cursor.file().securityRecord();
      // A short buffer takes the first bytes: 52 stored bytes with room for 20 copy 20 and answer
      // 22. The data buffer is not resized here, so it must already hold dataBufferSize bytes.
      size_t copied = std::min<size_t>(record.size(), request.dataBufferSize);
      std::copy(record.begin(), record.begin() + long(copied), request.data.begin());
      request.dataLength = uint32_t(copied);
      return copied < record.size() ? store::kStatusDataBufferTooShort : store::kStatusSuccess;
    }
    case kSecurityRecordWrite:
      return cursor.file().setSecurityRecord(
          {request.data.data(), std::min<size_t>(request.dataLength, request.data.size())});
    default:
      return store::kStatusInvalidKeyNumber;
  }
}

}  // namespace vcde::server
