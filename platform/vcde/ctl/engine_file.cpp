/*
 * Wraps the record-manager call for work on one file. An object keeps the position block, key
 * buffer and client record that its calls have to share, so open comes first and later operations
 * go through call with that same state. Creating a file and stopping the client need no open file
 * and use local blocks instead. Methods return the engine's status, with a few checks made here.
 */
#include "platform/vcde/ctl/engine_file.h"

#include <cstring>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/record_operations.h"

namespace vcde::ctl {

namespace {

using enum wire::Operation;
constexpr int32_t kKeepExisting = -1;
constexpr uint16_t kPageSize = 4096;

// Same bytes on each call, so all objects, create and stop act as one client.
std::array<uint8_t, 32> ownClientRecord() {
  std::array<uint8_t, 32> record{};
  std::memcpy(record.data() + 28, "VC", 2);
  return record;
}

}  // namespace

EngineFile::EngineFile() : client_(ownClientRecord()) {}

// A destructor has nobody to report to, so the status of this close is dropped.
EngineFile::~EngineFile() {
  if (open_) close();
}

// Describes a file with a single key at position 1. For example, lengths 48 and 16 give 48-byte
// records with a 16-byte key, on pages of 4096 bytes.
uint16_t EngineFile::create(const std::string& path, uint16_t recordLength, uint16_t keyLength) {
  store::FileSpec spec;
  spec.recordLength = recordLength;
  spec.pageSize = kPageSize;
  spec.keyCount = 1;
  store::KeySegment segment;
  segment.position = 1;
  segment.length = keyLength;
  spec.segments.push_back(segment);
  return create(path, spec.serialise());
}

uint16_t EngineFile::create(const std::string& path, std::span<const uint8_t> spec) {
  // vcdeID takes writable buffers, so specification and path are copied, the path with the zero
  // that its key length includes.
  std::vector<uint8_t> bytes(spec.begin(), spec.end());
  uint32_t dataLength = uint32_t(bytes.size());
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 32> client = ownClientRecord();
  std::vector<uint8_t> key(path.begin(), path.end());
  key.push_back(0);
  uint32_t keyLength32 = uint32_t(key.size());
  return vcdeID(kCreate, position.data(), bytes.data(), &dataLength, dataLength, key.data(), &keyLength32,
                uint32_t(key.size()), kKeepExisting, client.data());
}

// Stops the identity that all EngineFile objects in the process share, not a single file.
uint16_t EngineFile::stop() {
  std::array<uint8_t, 32> client = ownClientRecord();
  return vcdeID(kStop, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, client.data());
}

uint16_t EngineFile::call(uint32_t op, void* data, uint32_t* dataLength, uint32_t dataBufferSize, int32_t keyNumber) {
  // The length is in and out: without this reset, a short key answered by one call would limit the
  // next. key_ itself is not cleared and goes out with what the last call left there.
  keyLength_ = uint32_t(key_.size());
  const uint16_t status = vcdeID(op, position_.data(), data, dataLength, dataBufferSize, key_.data(), &keyLength_,
                                 uint32_t(key_.size()), keyNumber, client_.data());
  // Keeps the answered length for the object. dataLength is read here without a check, so callers
  // must not pass null.
  dataLength_ = *dataLength;
  return status;
}

uint16_t EngineFile::open(const std::string& path) {
  // The name and its zero must fit in key_, so a path as long as the buffer is refused too,
  // without asking the engine.
  if (path.size() >= key_.size()) return 12;
  key_.fill(0);
  std::memcpy(key_.data(), path.data(), path.size());
  uint32_t keyLength = uint32_t(path.size() + 1);
  uint32_t dataLength = 0;
  uint16_t status = vcdeID(kOpen, position_.data(), nullptr, &dataLength, 0, key_.data(), &keyLength,
                           uint32_t(key_.size()), 0, client_.data());
  open_ = status == 0;
  return status;
}

uint16_t EngineFile::close() {
  uint32_t dataLength = 0;
  // Cleared before the call, so the destructor does not try again after a failed close.
  open_ = false;
  return call(kClose, nullptr, &dataLength, 0, 0);
}

uint16_t EngineFile::stat(std::vector<uint8_t>& spec) {
  spec.assign(1024, 0);
  uint32_t dataLength = uint32_t(spec.size());
  uint16_t status = call(kStat, spec.data(), &dataLength, dataLength, -1);
  // readBufferSize reads two bytes at offset 10, so an answer under 12 bytes is treated as a
  // failure even though the engine reported success.
  if (status == 0 && dataLength < 12) status = store::kStatusDataBufferTooShort;
  return status;
}

uint16_t EngineFile::recordLength(uint16_t* length) {
  std::vector<uint8_t> spec;
  uint16_t status = stat(spec);
  if (status == 0) *length = wire::getU16(spec.data());
  return status;
}

uint16_t EngineFile::readBufferSize(uint32_t* size) {
  std::vector<uint8_t> spec;
  uint16_t status = stat(spec);
  if (status != 0) return status;
  // With variable records the length at offset 0 does not bound a whole record, so the largest
  // data length is used as the buffer size.
  const bool variable = (wire::getU16(spec.data() + 10) & store::kFileVariableRecords) != 0;
  *size = variable ? wire::kMaxDataLength : wire::getU16(spec.data());
  return 0;
}

uint16_t EngineFile::insert(std::span<const uint8_t> record) {
  // The call takes a writable buffer, while the caller's span is read-only.
  std::vector<uint8_t> copy(record.begin(), record.end());
  uint32_t dataLength = uint32_t(copy.size());
  return call(kInsert, copy.data(), &dataLength, dataLength, 0);
}

uint16_t EngineFile::update(std::span<const uint8_t> record) {
  std::vector<uint8_t> copy(record.begin(), record.end());
  uint32_t dataLength = uint32_t(copy.size());
  return call(kUpdate, copy.data(), &dataLength, dataLength, 0);
}

// The caller sizes the vector beforehand: its size is the buffer size declared to the engine. It
// is not resized to the answer, whose length call keeps in dataLength_.
uint16_t EngineFile::first(std::vector<uint8_t>& record) {
  uint32_t dataLength = uint32_t(record.size());
  return call(kGetFirst, record.data(), &dataLength, dataLength, 0);
}

// Continues from the position the previous call left in position_, so a first or another
// positioning read has to come before it.
uint16_t EngineFile::next(std::vector<uint8_t>& record) {
  uint32_t dataLength = uint32_t(record.size());
  return call(kGetNext, record.data(), &dataLength, dataLength, 0);
}

}  // namespace vcde::ctl
