// The long-value chunk methods of CTvrnFile. The descriptors keep the references of
// subfunction 0x80000001 as the engine interface expects them: the client side turns
// them into inline bytes and copies, so the engine never sees an address.
#include <algorithm>
#include <cstring>

#include "recmgr/status_codes.h"
#include "recmgr/tvrn_file.h"

namespace {

constexpr uint32_t kOpGetDirect = 23;
constexpr uint32_t kOpUpdateChunk = 53;
constexpr uint8_t kKeyChunk = 254;     // -2
constexpr uint8_t kKeyPhysical = 255;  // -1

// Longer values travel in pieces of at most this size: 10,000 bytes go as 4096, 4096 and 1808.
constexpr uint32_t kPieceBytes = 4096;
// The least area a read request is given, even when the piece asked for is smaller.
constexpr uint32_t kReadArea = 1612;
constexpr uint32_t kWriteArea = 1608;
constexpr uint32_t kPositionBytes = 4;
// With kReturned the bytes come back in the request area itself; with kReferenced they go to or
// come from the address in the descriptor.
constexpr uint32_t kReturned = 0x80000000;
constexpr uint32_t kReferenced = 0x80000001;
constexpr uint32_t kTruncate = 0x80000004;
constexpr uint16_t kStatusBeyondRecord = 103;
// The largest record one request carries: the bound of the whole-record path.
constexpr uint32_t kWholeRecordRoom = UINT16_MAX;

// Low byte first whatever the host's order, so 0x80000001 is laid down as 01 00 00 80.
void put32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

// Fills eight bytes, low half first; a null pointer leaves them zero.
void putReference(uint8_t* at, const void* pointer) {
  const auto value = uint64_t(reinterpret_cast<uintptr_t>(pointer));
  put32(at, uint32_t(value));
  put32(at + 4, uint32_t(value >> 32));
}

}  // namespace

// The descriptor takes the first 28 bytes of the area: position, subfunction, 1, offset, count and
// reference. The answer may overwrite it, so the caller keeps the position elsewhere and every
// call builds the descriptor anew.
uint16_t CTvrnFile::readPiece(const uint8_t* position, uint8_t* area, uint32_t areaSize, uint32_t offset,
                              uint32_t count, const uint8_t* destination, uint32_t* returned) {
  std::memcpy(area, position, kPositionBytes);
  put32(area + 4, destination ? kReferenced : kReturned);
  put32(area + 8, 1);
  put32(area + 12, offset);
  put32(area + 16, count);
  putReference(area + 20, destination);
  uint32_t length = areaSize;
  uint16_t status = exchange(kOpGetDirect, area, &length, nullptr, 0, kKeyChunk);
  // A failed piece brings nothing, and no piece more than was asked.
  *returned = status == 0 ? std::min(length, count) : 0;
  return status;
}

// Writes to the current record, as the descriptor carries no position. The source must stay
// readable until send returns, because only its address is stored here.
uint16_t CTvrnFile::writePiece(const uint8_t* source, uint32_t offset, uint32_t count) {
  uint8_t area[kWriteArea] = {};
  put32(area, kReferenced);
  put32(area + 4, 1);
  put32(area + 8, offset);
  put32(area + 12, count);
  putReference(area + 16, source);
  return send(kOpUpdateChunk, area, kWriteArea, m_keyBuffer, uint32_t(kKeyBufferSize), kKeyChunk);
}

// Reads the current record again by its position. The room is cut to 16 bits for GetDirect, so
// callers must not pass more than 65,535.
int32_t CTvrnFile::readWholeRecord(RecmgrBuffer* record, uint32_t room, uint32_t* length) {
  *record = RecmgrMakeBuffer(std::max<uint32_t>(room, kPositionBytes));
  uint8_t position[kPositionBytes] = {};
  uint16_t status = GetPosition(position);
  if (status != 0 && status != kEngineDataBufferShort) return status;
  int32_t read = GetDirect(record->get(), uint16_t(room), position, kKeyPhysical, 0);
  // A short buffer is accepted because the caller may want only the start of a longer record; the
  // length is then held to the room.
  if (read != 0 && read != kEngineDataBufferShort) return read;
  *length = std::min<uint32_t>(m_dataLength, room);
  return 0;
}

// In files from version 6.0 on, a failed piece only ends the loop and the result is still 0, so
// the total is what tells how much arrived.
int32_t CTvrnFile::ReadChunk(void* destination, uint32_t count, uint32_t offset, uint32_t* total) {
  if (total) *total = 0;
  auto* out = static_cast<uint8_t*>(destination);
  if (m_fileVersion < kVersion60) {
    return TvrnGuarded([&]() -> int32_t {
      RecmgrBuffer record;
      uint32_t length = 0;
      // Added in 64 bits, since a count of 0xFFFFFFFF at offset 10 would otherwise wrap to 9.
      const uint32_t room = uint32_t(std::min<uint64_t>(uint64_t(count) + offset, kWholeRecordRoom));
      int32_t status = readWholeRecord(&record, room, &length);
      if (status != 0) return status;
      // A 100-byte record read at 97 delivers 3 bytes; testing the length first keeps the
      // subtraction from wrapping.
      const uint32_t delivered = length > offset ? std::min(length - offset, count) : 0;
      if (delivered) std::memcpy(out, record.get() + offset, delivered);
      if (total) *total = delivered;
      return 0;
    });
  }
  uint8_t position[kPositionBytes] = {};
  if (GetPosition(position) != 0) return 0;
  uint32_t arrived = 0;
  uint8_t scratch[kReadArea];
  while (arrived < count) {
    const uint32_t piece = std::min(count - arrived, kPieceBytes);
    // A piece under 1612 bytes could leave too little room in the caller's buffer for the area. Of
    // 5000 bytes, 4096 arrive directly and the last 904 through scratch.
    const bool viaScratch = piece < kReadArea;
    if (viaScratch) std::memset(scratch, 0, sizeof scratch);
    uint8_t* area = viaScratch ? scratch : out + arrived;
    uint32_t returned = 0;
    uint16_t status = readPiece(position, area, std::max(piece, kReadArea), offset + arrived, piece, nullptr,
                                &returned);
    if (viaScratch && returned) std::memmove(out + arrived, scratch, returned);
    arrived += returned;
    if (status != 0 || returned < piece) break;
  }
  if (total) *total = arrived;
  return 0;
}

int32_t CTvrnFile::WriteChunk(const void* source, uint32_t count, uint32_t offset) {
  const auto* in = static_cast<const uint8_t*>(source);
  if (m_fileVersion < kVersion60) {
    return TvrnGuarded([&]() -> int32_t {
      RecmgrBuffer record;
      uint32_t length = 0;
      int32_t status = readWholeRecord(&record, kWholeRecordRoom, &length);
      if (status != 0) return status;
      // The record keeps what lies past the written range.
      if (offset > length || uint64_t(offset) + count > kWholeRecordRoom) return kStatusBeyondRecord;
      if (count) std::memcpy(record.get() + offset, in, count);
      // Writing 3 bytes at 97 of a 97-byte record gives 100, while a write inside it keeps the old
      // length. The check above makes the 16-bit cast lossless.
      return Update(record.get(), uint16_t(std::max(length, offset + count)));
    });
  }
  for (uint32_t done = 0; done < count;) {
    const uint32_t piece = std::min(count - done, kPieceBytes);
    uint16_t status = writePiece(in + done, offset + done, piece);
    if (status != 0) return status;
    done += piece;
  }
  return 0;
}

// A failure part way leaves the pieces already written in place.
int32_t CTvrnFile::MoveChunk(uint32_t fromOffset, uint32_t toOffset, uint32_t count) {
  if (fromOffset == toOffset || count == 0) return 0;
  return TvrnGuarded([&]() -> int32_t {
    uint8_t position[kPositionBytes] = {};
    uint16_t status = GetPosition(position);
    if (status != 0) return status;
    RecmgrBuffer staging = RecmgrMakeBuffer(kPieceBytes);
    // A target inside the range after its start is copied from the end backwards.
    const bool backwards = toOffset > fromOffset && toOffset - fromOffset < count;
    // Rounded up: 6000 bytes make two pieces, 4096 and 1904, and a backwards move starts with the
    // shorter one.
    const uint32_t pieces = (count + kPieceBytes - 1) / kPieceBytes;
    for (uint32_t i = 0; i < pieces; ++i) {
      const uint32_t index = backwards ? pieces - 1 - i : i;
      const uint32_t start = index * kPieceBytes;
      const uint32_t piece = std::min(count - start, kPieceBytes);
      uint8_t area[kReadArea] = {};
      uint32_t returned = 0;
      status = readPiece(position, area, kReadArea, fromOffset + start, piece, staging.get(), &returned);
      if (status != 0) return status;
      // A range running past the record's end cannot be moved whole.
      if (returned < piece) return kStatusBeyondRecord;
      status = writePiece(staging.get(), toOffset + start, piece);
      if (status != 0) return status;
    }
    return 0;
  });
}

int32_t CTvrnFile::TruncateChunk(uint32_t offset) {
  uint8_t area[kWriteArea] = {};
  put32(area, kTruncate);
  put32(area + 4, offset);
  return send(kOpUpdateChunk, area, kWriteArea, m_keyBuffer, uint32_t(kKeyBufferSize), kKeyChunk);
}
