/*
 * Turns a request into a call on the cursor's file: adding an index first parses the key form by
 * the file's version, while dropping one needs just the key number.
 */
#include "platform/vcde/server/index_operations.h"

#include <algorithm>
#include <span>
#include <vector>

#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/store_status.h"

namespace vcde::server {

namespace {

// The key number of ops 31 and 32: the library adds 128 to it.
uint8_t indexNumber(int32_t key) { return uint8_t(key) & 0x7F; }

}  // namespace

uint16_t createIndex(EngineRequest& request, Cursor& cursor) {
  // The stated length may exceed the bytes held, so the smaller bounds the parser.
  std::span<const uint8_t> data(request.data.data(), std::min<size_t>(request.dataLength, request.data.size()));
  std::vector<store::KeySegment> segments;
  std::vector<uint8_t> sequence;
  if (store::Status s = store::FileSpec::parseKey(data, cursor.file().version(), &segments, &sequence)) return s;
  return cursor.file().createIndex(indexNumber(request.keyNumber), std::move(segments), sequence);
}

uint16_t dropIndex(EngineRequest& request, Cursor& cursor) {
  // Key bytes 1 and 129 both give key 1.
  return cursor.file().dropIndex(indexNumber(request.keyNumber));
}

}  // namespace vcde::server
