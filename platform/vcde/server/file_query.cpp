/*
 * Answers a file query from the file's header, and decides from the name an open carries what that
 * open may do. The query locates the path, reads the header through the open-file table and only
 * then writes the reply, so a failure leaves the data buffer alone. The owner check tests for an
 * empty name before it compares, so the access mode counts only where no name was given.
 */
#include "platform/vcde/server/file_query.h"

#include <algorithm>

#include "platform/vcde/owner_name_scramble.h"
#include "platform/vcde/server/client_path.h"
#include "platform/vcde/store/store_status.h"

namespace vcde::server {

uint16_t answerFileQuery(EngineRequest& request, store::OpenFileTable& files) {
  if (request.dataBufferSize < kFileQueryReplyLength) return store::kStatusDataBufferTooShort;
  ClientPath path;
  // The declared key length may exceed the key buffer, so the smaller of the two bounds the read.
  std::span<const uint8_t> name(request.key.data(), std::min<size_t>(request.keyLength, request.key.size()));
  if (store::Status status = ClientPath::locate(name, ClientPath::Use::kExistingFile, &path)) return status;
  store::FileHeader header;
  if (uint16_t status = files.queryHeader(path.canonical, path.host, &header)) return status;
  uint8_t area[kOwnerNameAreaBytes] = {};
  store::OwnerName owner;
  owner.fill(' ');
  if (header.ownerName) owner = *header.ownerName;
  std::copy(owner.begin(), owner.end(), area);
  scrambleOwnerName(area);
  std::copy(area, area + kOwnerNameAreaBytes, request.data.begin());
  request.data[kOwnerNameAreaBytes] = header.spec.version;
  request.dataLength = kFileQueryReplyLength;
  return store::kStatusSuccess;
}

OwnerAdmission ownerAdmits(const store::RecordFile& file, std::span<const uint8_t> ownerData) {
  store::FileHeader header = file.header();
  if (!header.ownerName) return OwnerAdmission::kFull;
  auto data = ownerData.first(std::min(ownerData.size(), header.ownerName->size()));
  auto end = std::find(data.begin(), data.end(), uint8_t(0));
  if (end == data.begin()) {
    return (header.ownerMode & store::kOwnerModeReadWithoutName) ? OwnerAdmission::kReadOnly
                                                                  : OwnerAdmission::kRefused;
  }
  store::OwnerName given;
  given.fill(' ');
  // With an eight-byte stored name, ABC and a zero byte become ABC and five blanks.
  std::copy(data.begin(), end, given.begin());
  return given == *header.ownerName ? OwnerAdmission::kFull : OwnerAdmission::kRefused;
}

}  // namespace vcde::server
