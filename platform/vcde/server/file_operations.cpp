/*
 * Carries out a request on a whole file. runFileOperation chooses by key number, and the chosen
 * helper turns the client's name into a canonical path and a host path, then leaves the work to
 * the open-file table and returns its status. A name that cannot be located ends the request
 * before the table is asked. Create and delete take their name from the key buffer, while rename
 * needs both buffers.
 */
#include "platform/vcde/server/file_operations.h"

#include <algorithm>
#include <span>

#include "platform/vcde/server/client_path.h"
#include "platform/vcde/server/file_query.h"
#include "platform/vcde/store/store_status.h"
#include "platform/win32/utf.h"

namespace vcde::server {

namespace {

constexpr int32_t kCreateOverwrite = 0;
constexpr int32_t kCreateKeep = -1;  // 255 as the record manager's byte
constexpr int32_t kRename = -127;
constexpr int32_t kDelete = -128;

// The smaller of the stated length and the buffer's real size is used, so a request that states
// too much cannot make the view run past the buffer.
std::span<const uint8_t> keyName(const EngineRequest& request) {
  return {request.key.data(), std::min<size_t>(request.keyLength, request.key.size())};
}

std::span<const uint8_t> dataIn(const EngineRequest& request) {
  return {request.data.data(), std::min<size_t>(request.dataLength, request.data.size())};
}

// The create form is passed on as it came; the mode settles what happens to a file already there.
uint16_t create(EngineRequest& request, store::OpenFileTable& files, store::CreateMode mode) {
  ClientPath path;
  if (store::Status status = ClientPath::locate(keyName(request), ClientPath::Use::kNewFile, &path)) return status;
  return files.create(path.canonical, path.host, dataIn(request), mode);
}

uint16_t remove(EngineRequest& request, store::OpenFileTable& files) {
  ClientPath path;
  if (store::Status status = ClientPath::locate(keyName(request), ClientPath::Use::kExistingFile, &path)) {
    return status;
  }
  return files.remove(path.canonical, path.host);
}

// The new name's host path as the client spelled its last component: where the
// mapping leads without regard to case is `found.host`, whose folder it keeps.
std::string spelledHostPath(const ClientPath& found) {
  // For a file a.dat renamed to C:\data\A.Dat, found.host ends in /data/a.dat: the folder up to
  // the slash is kept and A.Dat put behind it. Without a separator the whole name counts as the
  // last component.
  size_t cut = found.asOpened.find_last_of(u'\\');
  std::string last = vqwin::to_utf8_replacing(found.asOpened.substr(cut == std::u16string::npos ? 0 : cut + 1));
  size_t slash = found.host.rfind('/');
  return found.host.substr(0, slash == std::string::npos ? 0 : slash + 1) + last;
}

// The old name is in the data buffer and the new one in the key buffer. The old one is located
// first, so its status wins when both names are bad.
uint16_t rename(EngineRequest& request, store::OpenFileTable& files) {
  ClientPath from, to;
  if (store::Status status = ClientPath::locate(dataIn(request), ClientPath::Use::kExistingFile, &from)) {
    return status;
  }
  if (store::Status status = ClientPath::locate(keyName(request), ClientPath::Use::kNewFile, &to)) return status;
  // Both target paths go along, because to.host may carry the letter case of a file already there
  // while the spelled path carries the client's.
  return files.rename(from.canonical, from.host, to.host, spelledHostPath(to));
}

}  // namespace

uint16_t runFileOperation(EngineRequest& request, store::OpenFileTable& files) {
  switch (request.keyNumber) {
    case kCreateOverwrite:
      return create(request, files, store::CreateMode::kOverwrite);
    case kCreateKeep:
      return create(request, files, store::CreateMode::kKeepExisting);
    case kFileQueryKey:
      return answerFileQuery(request, files);
    case kRename:
      return rename(request, files);
    case kDelete:
      return remove(request, files);
    default:
      return store::kStatusInvalidKeyNumber;
  }
}

}  // namespace vcde::server
