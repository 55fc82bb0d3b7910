#include "recmgr/tvrn_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/vq_string.h"
#include "platform/vcde/owner_name_scramble.h"
#include "platform/win32/oem_text.h"
#include "recmgr/engine_capabilities.h"
#include "recmgr/status_codes.h"
#include "recmgr/tvrn_location.h"

namespace {

// Operations of the record-manager call.
enum : uint32_t {
  kOpOpen = 0,
  kOpClose = 1,
  kOpInsert = 2,
  kOpUpdate = 3,
  kOpDelete = 4,
  kOpGetEqual = 5,
  kOpGetNext = 6,
  kOpGetPrevious = 7,
  kOpGetGreater = 8,
  kOpGetGreaterOrEqual = 9,
  kOpGetLessOrEqual = 11,
  kOpGetFirst = 12,
  kOpGetLast = 13,
  kOpCreate = 14,
  kOpStat = 15,
  kOpGetPosition = 22,
  kOpGetDirect = 23,
  kOpStepNext = 24,
  kOpStop = 25,
  kOpVersion = 26,
  kOpReset = 28,
  kOpSetOwner = 29,
  kOpClearOwner = 30,
  kOpCreateIndex = 31,
  kOpDropIndex = 32,
  kOpStepFirst = 33,
  kOpStepLast = 34,
  kOpStepPrevious = 35,
  kOpGetNextExtended = 36,
  kOpGetPreviousExtended = 37,
  kOpStepNextExtended = 38,
  kOpStepPreviousExtended = 39,
  kOpSecurityRecord = 41,
  kOpGetByPercentage = 44,
  kOpFindPercentage = 45,
  kOpBeginTransaction = 2019,
  kOpEndTransaction = 2020,
  kOpAbortTransaction = 2021,
};

// Key numbers in their unsigned byte forms.
constexpr uint8_t kKeyNone = 0;
constexpr uint8_t kKeyPhysical = 255;        // -1
constexpr uint8_t kKeyPositionOrder = 254;   // -2, the bookmark pseudo-index
constexpr uint8_t kKeySecurityRead = 251;    // -5
constexpr uint8_t kKeyQuery = 130;           // -126
constexpr uint8_t kKeyRename = 129;          // -127
constexpr uint8_t kKeyDelete = 128;          // -128
constexpr uint8_t kKeyOneIdentifier = 1;
constexpr uint8_t kIndexOffset = 128;

constexpr uint16_t kStatusInvalidName = 11;
constexpr uint16_t kStatusQueryNoFile = 25;
constexpr uint16_t kStatusQueryNoPath = 116;

// Folded statuses of a refused login: engine 94, 170, 171 and 173.
bool isRefusedLogin(int32_t folded) { return folded == -4905 || folded == -4829 || folded == -4828 || folded == -4826; }

constexpr size_t kLocationArea = 256;
constexpr int32_t kLocationSize = 255;
constexpr uint16_t kQueryDataLength = 10;
constexpr uint16_t kTransactionKeyLength = 8;
constexpr size_t kPositionBytes = 4;
constexpr size_t kKeySegmentBytes = 16;
constexpr uint16_t kSegmentAnother = 0x0010;
constexpr uint16_t kSegmentCaseless = 0x0400;
constexpr uint16_t kSegmentSequence = 0x0020;
constexpr size_t kSequenceBytes = 265;

// A file name in the OEM code page, with its terminator, for the key or data buffer; a
// name of 256 bytes or more cannot go whole and is refused.
struct OemName {
  char text[kLocationArea] = {};
  uint32_t length = 0;  // with the terminator
  bool fits = false;
  explicit OemName(const char* name) {
    size_t n = name ? std::strlen(name) : 0;
    if (n >= kLocationArea) return;
    std::memcpy(text, name ? name : "", n);
    CharToOemA(text, text);
    length = uint32_t(std::strlen(text) + 1);
    fits = length <= kLocationArea;
  }
};

}  // namespace

CTvrnFile::CTvrnFile(RecordCall& call) : m_call(call) {}

void CTvrnFile::Init(uint8_t* clientRecord) {
  std::memset(m_positionBlock, 0, sizeof m_positionBlock);
  std::memset(m_statistics, 0, sizeof m_statistics);
  m_clientRecord = clientRecord;
  TvrnDecideCapabilities([this](uint8_t* answer, uint16_t length) { return uint16_t(Version(answer, length)); });
}

uint16_t CTvrnFile::exchange(uint32_t operation, void* data, uint32_t* dataLength, void* key, uint32_t keyLength,
                             uint8_t keyNumber) {
  uint32_t keyInOut = keyLength;
  return m_call.call(operation, m_positionBlock, data, dataLength, *dataLength, key, &keyInOut,
                     uint32_t(kKeyBufferSize), keyNumber, m_clientRecord);
}

uint16_t CTvrnFile::send(uint32_t operation, void* data, uint32_t dataLength, void* key, uint32_t keyLength,
                         uint8_t keyNumber) {
  uint32_t length = dataLength;
  uint16_t status = exchange(operation, data, &length, key, keyLength, keyNumber);
  if (data) m_dataLength = uint16_t(std::min<uint32_t>(length, UINT16_MAX));
  return status;
}

uint16_t CTvrnFile::sendOwnKey(uint32_t operation, void* data, uint16_t length, uint8_t keyNumber) {
  return send(operation, data, length, m_keyBuffer, uint32_t(kKeyBufferSize), keyNumber);
}

int32_t CTvrnFile::Call(uint32_t operation, void* data, uint16_t* dataLength, void* key, uint8_t keyLength,
                        uint8_t keyNumber) {
  uint32_t length = dataLength ? *dataLength : 0;
  uint16_t status = exchange(operation, data, &length, key, keyLength, keyNumber);
  if (dataLength) *dataLength = uint16_t(std::min<uint32_t>(length, UINT16_MAX));
  return status;
}

// --- Files.

int32_t CTvrnFile::Open(const char* databaseName, const char* location, const char* databaseUser,
                        const char* databasePassword, const char* loginUser, const char* loginPassword,
                        uint8_t openMode, const char* ownerName) {
  return TvrnGuarded([&] {
    return open(databaseName, location, databaseUser, databasePassword, loginUser, loginPassword, openMode, ownerName,
                false, true);
  });
}

int32_t CTvrnFile::OpenPath(const char* databaseName, const char* location, const char* loginUser,
                            const char* loginPassword, uint8_t openMode, const char* ownerName) {
  return TvrnGuarded([&] {
    return open(databaseName, location, "", "", loginUser, loginPassword, openMode, ownerName, true, false);
  });
}

int32_t CTvrnFile::open(const char* databaseName, const char* location, const char* databaseUser,
                        const char* databasePassword, const char* loginUser, const char* loginPassword,
                        uint8_t openMode, const char* ownerName, bool alwaysBuild, bool retry) {
  const bool uri = TvrnSupportsUri();
  char text[kLocationArea] = {};
  if (uri || alwaysBuild) {
    if (int32_t status = TvrnBuildLocation(databaseName, location, text, kLocationSize, databaseUser,
                                           databasePassword, uri, loginUser, loginPassword)) {
      return status;
    }
  } else {
    // The location as it is; one that cannot be sent whole is refused before any request.
    size_t n = location ? std::strlen(location) : 0;
    if (n >= kLocationArea) return kRecmgrLocationTooLong;
    std::memcpy(text, location ? location : "", n);
  }
  int32_t status = sendOpen(text, uri, openMode, ownerName);
  if (uri && retry && isRefusedLogin(RecmgrMapStatus(status))) {
    if (int32_t built = TvrnBuildLocation(databaseName, location, text, kLocationSize, "", "", uri, "", "")) {
      return built;
    }
    status = sendOpen(text, uri, openMode, ownerName);
  }
  if (status == 0) afterOpen();
  return status;
}

int32_t CTvrnFile::sendOpen(const char* location, bool uri, uint8_t openMode, const char* ownerName) {
  char key[kLocationArea] = {};
  std::memcpy(key, location, std::strlen(location));
  uint32_t keyLength;
  if (uri) {
    keyLength = uint32_t(std::strlen(key));  // URIs go as built, without terminator
  } else {
    CharToOemA(key, key);
    keyLength = uint32_t(std::strlen(key) + 1);
  }
  // The engine may write into the owner data; it gets a copy as long as it is told.
  RecmgrBuffer owner;
  uint32_t ownerLength = 0;
  if (ownerName) {
    ownerLength = uint32_t(std::strlen(ownerName) + 1);
    owner = RecmgrMakeBuffer(ownerLength);
    std::memcpy(owner.get(), ownerName, ownerLength);
  }
  uint32_t length = ownerLength;
  // The open's data length is not the record's: the field is set by the statistics.
  return exchange(kOpOpen, owner.get(), &length, key, keyLength, openMode);
}

void CTvrnFile::afterOpen() {
  m_dataLength = uint16_t(kStatisticsSize);
  // The statistics request's key area; without memory the statistics are skipped.
  RecmgrBuffer keyArea;
  try {
    keyArea = RecmgrMakeBuffer(kKeyBufferSize);
  } catch (const std::bad_alloc&) {
    return;
  }
  // The open stands whatever the statistics answer.
  send(kOpStat, m_statistics, uint32_t(kStatisticsSize), keyArea.get(), 0, kKeyPhysical);
  m_fileVersion = m_statistics[5];
}

int32_t CTvrnFile::Create(const void* specification, const char* databaseName, const char* location,
                          const char* loginUser, const char* loginPassword) {
  return TvrnGuarded([&]() -> int32_t {
    const bool uri = TvrnSupportsUri();
    char key[kLocationArea] = {};
    if (int32_t status = TvrnBuildLocation(databaseName, location, key, kLocationSize, "", "", uri, loginUser,
                                           loginPassword)) {
      return status;
    }
    const bool isUri = VQStrNICmpA(key, "tvrn:", 5) == 0;
    if (!isUri) CharToOemA(key, key);
    uint8_t form[kStatisticsSize];
    std::memcpy(form, specification, sizeof form);
    return send(kOpCreate, form, uint32_t(sizeof form), key, uint32_t(std::strlen(key) + 1), kKeyPhysical);
  });
}

int32_t CTvrnFile::CreateFile(const void* specification, const char* location) {
  return Create(specification, nullptr, location, "", "");
}

int32_t CTvrnFile::Close() {
  std::memset(m_statistics, 0, sizeof m_statistics);
  return send(kOpClose, nullptr, 0, nullptr, 0, kKeyNone);
}

int32_t CTvrnFile::Stat(uint8_t** area) {
  return TvrnGuarded([&]() -> int32_t {
    RecmgrBuffer keyArea = RecmgrMakeBuffer(kKeyBufferSize);
    uint16_t status = send(kOpStat, m_statistics, uint32_t(kStatisticsSize), keyArea.get(), 0, kKeyPhysical);
    if (area) *area = m_statistics;
    return status == kEngineDataBufferShort ? 0 : status;
  });
}

int32_t CTvrnFile::QueryFile(const char* fileName, char* ownerName, uint8_t* version) {
  OemName name(fileName);
  if (!name.fits) return kStatusInvalidName;
  uint8_t data[kQueryDataLength];
  std::memset(data, 0xFF, sizeof data);
  uint32_t length = sizeof data;
  uint16_t status = exchange(kOpCreate, data, &length, name.text, name.length, kKeyQuery);
  m_dataLength = uint16_t(length);
  if (status == kStatusQueryNoFile || status == kStatusQueryNoPath) return kEngineFileNotFound;
  if (status != 0) return status;
  if (version) *version = length > 9 && data[9] != 0xFF ? data[9] : 2;
  if (ownerName) {
    uint8_t area[vcde::kOwnerNameAreaBytes];
    std::memcpy(area, data, sizeof area);
    ScramblePasswordA(area);
    std::memcpy(ownerName, area, sizeof area);
  }
  return 0;
}

int32_t CTvrnFile::DeleteFile(const char* fileName) {
  OemName name(fileName);
  if (!name.fits) return kStatusInvalidName;
  uint32_t length = 0;
  return exchange(kOpCreate, m_positionBlock, &length, name.text, name.length, kKeyDelete);
}

int32_t CTvrnFile::RenameFile(const char* oldName, const char* newName) {
  OemName from(oldName);
  OemName to(newName);
  if (!from.fits || !to.fits) return kStatusInvalidName;
  uint32_t length = from.length;
  return exchange(kOpCreate, from.text, &length, to.text, to.length, kKeyRename);
}

// --- Records.

int32_t CTvrnFile::Insert(void* record, uint16_t length, uint8_t keyNumber) {
  return sendOwnKey(kOpInsert, record, length, keyNumber == kKeyPositionOrder ? kKeyPhysical : keyNumber);
}

int32_t CTvrnFile::Update(void* record, uint16_t length) { return sendOwnKey(kOpUpdate, record, length, kKeyNone); }

int32_t CTvrnFile::Delete() { return send(kOpDelete, nullptr, 0, nullptr, 0, kKeyNone); }

int32_t CTvrnFile::GetEqual(void* data, uint16_t length, void* keyValue, uint8_t keyLength, uint8_t keyNumber,
                            uint32_t lockBias) {
  // The own key buffer goes in place of the caller's, whose size is not known; the
  // engine's key answer comes back to the caller within the length it gave.
  if (keyValue) std::memcpy(m_keyBuffer, keyValue, keyLength);
  uint32_t keyInOut = keyLength;
  uint32_t lengthInOut = length;
  uint16_t status = m_call.call(kOpGetEqual + lockBias, m_positionBlock, data, &lengthInOut, length, m_keyBuffer,
                                &keyInOut, uint32_t(kKeyBufferSize), keyNumber, m_clientRecord);
  if (data) m_dataLength = uint16_t(std::min<uint32_t>(lengthInOut, UINT16_MAX));
  if (keyValue) std::memcpy(keyValue, m_keyBuffer, std::min<uint32_t>(keyInOut, keyLength));
  if (!data && length == 0 && status == kEngineDataBufferShort) return 0;
  return status;
}

int32_t CTvrnFile::getByKeyValue(uint32_t operation, void* data, uint16_t length, const void* keyValue,
                                 uint8_t keyLength, uint8_t keyNumber) {
  if (keyValue) std::memcpy(m_keyBuffer, keyValue, keyLength);
  return sendOwnKey(operation, data, length, keyNumber);
}

int32_t CTvrnFile::GetGreater(void* data, uint16_t length, const void* keyValue, uint8_t keyLength,
                              uint8_t keyNumber, uint32_t lockBias) {
  return getByKeyValue(kOpGetGreater + lockBias, data, length, keyValue, keyLength, keyNumber);
}

int32_t CTvrnFile::GetGreaterOrEqual(void* data, uint16_t length, const void* keyValue, uint8_t keyLength,
                                     uint8_t keyNumber, uint32_t lockBias) {
  return getByKeyValue(kOpGetGreaterOrEqual + lockBias, data, length, keyValue, keyLength, keyNumber);
}

int32_t CTvrnFile::GetLessOrEqual(void* data, uint16_t length, const void* keyValue, uint8_t keyLength,
                                  uint8_t keyNumber, uint32_t lockBias) {
  return getByKeyValue(kOpGetLessOrEqual + lockBias, data, length, keyValue, keyLength, keyNumber);
}

// The position order is physical order to the engine: its steps, without a key.
int32_t CTvrnFile::getInOrder(uint32_t operation, uint32_t stepOperation, void* data, uint16_t length,
                              uint8_t keyNumber, uint32_t lockBias) {
  if (keyNumber == kKeyPositionOrder) return send(stepOperation + lockBias, data, length, nullptr, 0, kKeyNone);
  return sendOwnKey(operation + lockBias, data, length, keyNumber);
}

int32_t CTvrnFile::GetNext(void* data, uint16_t length, uint8_t keyNumber, uint32_t lockBias) {
  return getInOrder(kOpGetNext, kOpStepNext, data, length, keyNumber, lockBias);
}

int32_t CTvrnFile::GetPrevious(void* data, uint16_t length, uint8_t keyNumber, uint32_t lockBias) {
  return getInOrder(kOpGetPrevious, kOpStepPrevious, data, length, keyNumber, lockBias);
}

int32_t CTvrnFile::GetFirst(void* data, uint16_t length, uint8_t keyNumber, uint32_t lockBias) {
  return getInOrder(kOpGetFirst, kOpStepFirst, data, length, keyNumber, lockBias);
}

int32_t CTvrnFile::GetLast(void* data, uint16_t length, uint8_t keyNumber, uint32_t lockBias) {
  return getInOrder(kOpGetLast, kOpStepLast, data, length, keyNumber, lockBias);
}

int32_t CTvrnFile::GetNextExtended(void* buffer, uint16_t length, uint8_t keyNumber, uint32_t lockBias) {
  return getInOrder(kOpGetNextExtended, kOpStepNextExtended, buffer, length, keyNumber, lockBias);
}

int32_t CTvrnFile::GetNextExtendedLarge(void* buffer, uint32_t* length, uint8_t keyNumber) {
  return exchange(kOpGetNextExtended, buffer, length, m_keyBuffer, uint32_t(kKeyBufferSize), keyNumber);
}

int32_t CTvrnFile::GetPreviousExtended(void* buffer, uint16_t length, uint8_t keyNumber, uint32_t lockBias) {
  return getInOrder(kOpGetPreviousExtended, kOpStepPreviousExtended, buffer, length, keyNumber, lockBias);
}

int32_t CTvrnFile::StepNext(void* buffer, uint16_t length, uint32_t lockBias) {
  return send(kOpStepNext + lockBias, buffer, length, nullptr, 0, kKeyNone);
}

int32_t CTvrnFile::StepFirst(void* buffer, uint16_t length, uint32_t lockBias) {
  return send(kOpStepFirst + lockBias, buffer, length, nullptr, 0, kKeyNone);
}

int32_t CTvrnFile::StepLast(void* buffer, uint16_t length, uint32_t lockBias) {
  return send(kOpStepLast + lockBias, buffer, length, nullptr, 0, kKeyNone);
}

int32_t CTvrnFile::StepPrevious(void* buffer, uint16_t length, uint32_t lockBias) {
  return send(kOpStepPrevious + lockBias, buffer, length, nullptr, 0, kKeyNone);
}

int32_t CTvrnFile::StepNextExtended(void* buffer, uint16_t length, uint32_t lockBias) {
  return send(kOpStepNextExtended + lockBias, buffer, length, nullptr, 0, kKeyNone);
}

int32_t CTvrnFile::StepPreviousExtended(void* buffer, uint16_t length, uint32_t lockBias) {
  return send(kOpStepPreviousExtended + lockBias, buffer, length, nullptr, 0, kKeyNone);
}

// --- Positions and percentages.

int32_t CTvrnFile::GetPosition(void* position) {
  return send(kOpGetPosition, position, uint32_t(kPositionBytes), nullptr, 0, kKeyNone);
}

int32_t CTvrnFile::positioned(uint32_t operation, void* buffer, uint16_t length, const void* value,
                              uint8_t keyNumber, uint32_t lockBias) {
  if (keyNumber == kKeyPositionOrder) keyNumber = kKeyPhysical;
  // A buffer that cannot hold the 4 bytes is not written: the scratch carries them.
  uint8_t scratch[kPositionBytes];
  const bool useScratch = !buffer || length < kPositionBytes;
  uint8_t* target = useScratch ? scratch : static_cast<uint8_t*>(buffer);
  std::memcpy(target, value, kPositionBytes);
  uint16_t status = sendOwnKey(operation + lockBias, target, useScratch ? uint16_t(kPositionBytes) : length, keyNumber);
  if (useScratch && status == kEngineDataBufferShort) return 0;
  return status;
}

int32_t CTvrnFile::GetDirect(void* buffer, uint16_t length, const void* position, uint8_t keyNumber,
                             uint32_t lockBias) {
  return positioned(kOpGetDirect, buffer, length, position, keyNumber, lockBias);
}

int32_t CTvrnFile::GetByPercentage(void* buffer, uint16_t length, uint32_t percentage, uint8_t keyNumber,
                                   uint32_t lockBias) {
  uint8_t value[kPositionBytes] = {uint8_t(percentage), uint8_t(percentage >> 8), uint8_t(percentage >> 16),
                                   uint8_t(percentage >> 24)};
  return positioned(kOpGetByPercentage, buffer, length, value, keyNumber, lockBias);
}

int32_t CTvrnFile::FindPercentage(void* area, uint8_t keyNumber) {
  uint8_t* out = static_cast<uint8_t*>(area);
  uint16_t status = 0;
  if (keyNumber == kKeyPositionOrder) {
    // The physical find reads the position from its area.
    status = GetPosition(out);
    keyNumber = kKeyPhysical;
  }
  if (status == 0) status = sendOwnKey(kOpFindPercentage, out, uint16_t(kPositionBytes), keyNumber);
  out[2] = 0;
  out[3] = 0;
  return status;
}

// --- Indexes, owners, security record, engine.

int32_t CTvrnFile::CreateIndex(const void* keySpecification, uint16_t length, uint8_t indexNumber) {
  return TvrnGuarded([&]() -> int32_t {
    const uint8_t key = uint8_t(indexNumber + kIndexOffset);
    if (m_fileVersion >= kVersion60) {
      RecmgrBuffer copy = RecmgrMakeBuffer(length ? length : 1);
      std::memcpy(copy.get(), keySpecification, length);
      return send(kOpCreateIndex, copy.get(), length, nullptr, uint32_t(kKeyBufferSize), key);
    }
    // Older files know case-insensitive segments as 0x0020 without a sequence.
    RecmgrBuffer copy = RecmgrMakeBuffer(size_t(length) + kSequenceBytes);
    std::memset(copy.get(), 0, size_t(length) + kSequenceBytes);
    std::memcpy(copy.get(), keySpecification, length);
    for (size_t at = 0; at + kKeySegmentBytes <= length; at += kKeySegmentBytes) {
      uint8_t* flags = copy.get() + at + 4;
      uint16_t word = uint16_t(flags[0] | flags[1] << 8);
      if (word & kSegmentCaseless) word = uint16_t((word & ~kSegmentCaseless) | kSegmentSequence);
      flags[0] = uint8_t(word);
      flags[1] = uint8_t(word >> 8);
      if (!(word & kSegmentAnother)) break;
    }
    return send(kOpCreateIndex, copy.get(), length, nullptr, uint32_t(kKeyBufferSize), key);
  });
}

int32_t CTvrnFile::DropIndex(uint8_t indexNumber, bool keepNumbering) {
  const bool plain = m_fileVersion < kVersion60 || keepNumbering;
  return send(kOpDropIndex, nullptr, 0, nullptr, 0, plain ? indexNumber : uint8_t(indexNumber + kIndexOffset));
}

int32_t CTvrnFile::SetOwner(const char* ownerName, uint8_t accessMode) {
  return TvrnGuarded([&]() -> int32_t {
    const char* name = ownerName ? ownerName : "";
    uint32_t length = uint32_t(std::strlen(name) + 1);
    RecmgrBuffer data = RecmgrMakeBuffer(length);
    std::memcpy(data.get(), name, length);
    std::memcpy(m_keyBuffer, name, std::min<size_t>(length, kKeyBufferSize));
    return send(kOpSetOwner, data.get(), length, m_keyBuffer, std::min<uint32_t>(length, uint32_t(kKeyBufferSize)),
                accessMode);
  });
}

int32_t CTvrnFile::ClearOwner() { return send(kOpClearOwner, nullptr, 0, nullptr, 0, kKeyNone); }

int32_t CTvrnFile::ReadSecurityRecord(void* buffer, uint16_t length) {
  return sendOwnKey(kOpSecurityRecord, buffer, length, kKeySecurityRead);
}

int32_t CTvrnFile::WriteSecurityRecord(void* buffer, uint16_t length) {
  return sendOwnKey(kOpSecurityRecord, buffer, length, kKeyNone);
}

int32_t CTvrnFile::Version(void* buffer, uint16_t length) {
  return send(kOpVersion, buffer, length, nullptr, 0, kKeyNone);
}

int32_t CTvrnFile::Reset() { return send(kOpReset, nullptr, 0, nullptr, 0, kKeyNone); }

int32_t CTvrnFile::Stop() { return send(kOpStop, nullptr, 0, nullptr, 0, kKeyNone); }

// --- Transactions: the identifier travels in bytes 0-3 of the own key buffer, which
// the request declares 8 bytes long.

int32_t CTvrnFile::BeginTransaction(uint32_t lockBias, uint8_t* savepoint) {
  std::memset(m_keyBuffer, 0, kTransactionKeyLength);
  uint16_t status = send(kOpBeginTransaction + lockBias, nullptr, 0, m_keyBuffer, kTransactionKeyLength, kKeyNone);
  if (savepoint) std::memcpy(savepoint, m_keyBuffer, 4);
  return status;
}

int32_t CTvrnFile::endTransaction(uint32_t operation, const uint8_t* savepoint) {
  std::memset(m_keyBuffer, 0, kTransactionKeyLength);
  if (savepoint) std::memcpy(m_keyBuffer, savepoint, 4);
  return send(operation, nullptr, 0, m_keyBuffer, kTransactionKeyLength, savepoint ? kKeyOneIdentifier : kKeyNone);
}

int32_t CTvrnFile::EndTransaction(const uint8_t* savepoint) { return endTransaction(kOpEndTransaction, savepoint); }

int32_t CTvrnFile::AbortTransaction(const uint8_t* savepoint) {
  return endTransaction(kOpAbortTransaction, savepoint);
}

// --- Helpers.

void CTvrnFile::TrimRight(char* text, size_t length) {
  while (length > 0) {
    char c = text[length - 1];
    if (c != '\r' && c != '\n' && c != '\t' && c != ' ') break;
    --length;
  }
  text[length] = '\0';
}

void CTvrnFile::PadRight(char* text, size_t width) {
  for (size_t at = std::strlen(text); at < width; ++at) text[at] = ' ';
}

void CTvrnFile::KeyBufferRef(TvrnKeyBufferRef* ref) {
  ref->keyBuffer = m_keyBuffer;
  ref->keyLength = 255;
  ref->keyNumber = -1;
}

void CTvrnFile::ScramblePasswordA(uint8_t* area) { vcde::unscrambleOwnerName(area); }
void CTvrnFile::ScramblePasswordB(uint8_t* area) { vcde::scrambleOwnerName(area); }
