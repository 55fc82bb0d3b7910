// CTvrnFile: one engine file handle and the library's only caller of the record-manager
// call. It owns the file's 128-byte position block, a 255-byte key buffer, the
// 473-byte statistics area and the last data length, and refers to the client
// identifier record of the session that owns it (not owned). Each method is one engine
// request (a few are two) through a RecordCall, the binding by default.
//
// Methods answer the engine's status widened and unfolded (callers fold it with
// RecmgrFileStatus); the location builder's -3213 and -3402 come before any request. A
// lack of memory inside a method answers 101. Requests on a closed file are sent
// anyway; the engine answers that it is not open.
//
// Buffers given to the engine are always as large as declared: the key-buffer size 255
// is the own key buffer's (or a 256-byte name area's). Key number -2, the position
// order, is sent only with chunk requests; the other methods send the physical order
// or the steps in its place.
//
// Used by one thread at a time (its owner serialises); calls block until the engine
// answers. The first Init of the process decides the engine capabilities.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recmgr/record_call.h"
#include "recmgr/recmgr_allocated.h"

// The start of the table's raw-access information: the own key buffer, its length and
// the key number, both 255.
#pragma pack(push, 1)
struct TvrnKeyBufferRef {
  uint8_t* keyBuffer;
  uint8_t keyLength;
  int8_t keyNumber;
};
#pragma pack(pop)

// Runs a method's body; a lack of memory answers 101.
template <class Body>
int32_t TvrnGuarded(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return 101;
  }
}

class CTvrnFile : public RecmgrAllocated {
 public:
  static constexpr size_t kKeyBufferSize = 255;
  static constexpr size_t kPositionBlockSize = 128;
  static constexpr size_t kStatisticsSize = 473;
  static constexpr uint8_t kVersion60 = 0x60;

  explicit CTvrnFile(RecordCall& call = RecordCall::binding());
  CTvrnFile(const CTvrnFile&) = delete;
  CTvrnFile& operator=(const CTvrnFile&) = delete;

  // Clears the position block and the statistics area and keeps `clientRecord` (32
  // bytes, the owner's); the process's first call decides the engine capabilities.
  void Init(uint8_t* clientRecord);

  // The raw call: the caller's buffers, its data length slot (none: 0) written back,
  // its key buffer of 255 bytes.
  int32_t Call(uint32_t operation, void* data, uint16_t* dataLength, void* key, uint8_t keyLength, uint8_t keyNumber);

  // Opens with the location built for the engine's naming; under URI naming a refused
  // login (engine statuses 94, 170, 171, 173) is tried once more without credentials.
  int32_t Open(const char* databaseName, const char* location, const char* databaseUser,
               const char* databasePassword, const char* loginUser, const char* loginPassword, uint8_t openMode,
               const char* ownerName);
  // Opens with the location always built, without the database's credentials, once.
  int32_t OpenPath(const char* databaseName, const char* location, const char* loginUser, const char* loginPassword,
                   uint8_t openMode, const char* ownerName);
  // Creates from a 473-byte specification; an existing file is kept.
  int32_t Create(const void* specification, const char* databaseName, const char* location, const char* loginUser,
                 const char* loginPassword);
  int32_t CreateFile(const void* specification, const char* location);
  int32_t Close();
  // The statistics request into the file's area (22 counts as success); `*area`, when
  // given, points at it.
  int32_t Stat(uint8_t** area);
  // The owner name (9 bytes: 8 characters and a terminator) and the file version of a
  // file by name; 12 for a missing file.
  int32_t QueryFile(const char* fileName, char* ownerName, uint8_t* version);
  int32_t DeleteFile(const char* fileName);
  int32_t RenameFile(const char* oldName, const char* newName);

  // Long values: byte ranges of the current record, in pieces of at most 4096 bytes
  // through the chunk requests (key number -2), or by reading and rewriting the whole
  // record on files before 0x60. ReadChunk answers 0 on those files (the total, when
  // asked, tells how much arrived; it is 0 first) or the old path's failure; the others
  // answer the first failing engine status, else 0. A move copies as memmove does.
  int32_t ReadChunk(void* destination, uint32_t count, uint32_t offset, uint32_t* total);
  int32_t WriteChunk(const void* source, uint32_t count, uint32_t offset);
  int32_t MoveChunk(uint32_t fromOffset, uint32_t toOffset, uint32_t count);
  int32_t TruncateChunk(uint32_t offset);

  int32_t Insert(void* record, uint16_t length, uint8_t keyNumber);
  int32_t Update(void* record, uint16_t length);
  int32_t Delete();

  // The key value is read from and the engine's key answer written back to `keyValue`,
  // at most `keyLength` bytes. GetEqual without data (length 0) counts 22 as success.
  int32_t GetEqual(void* data, uint16_t length, void* keyValue, uint8_t keyLength, uint8_t keyNumber,
                   uint32_t lockBias);
  int32_t GetGreater(void* data, uint16_t length, const void* keyValue, uint8_t keyLength, uint8_t keyNumber,
                     uint32_t lockBias);
  int32_t GetGreaterOrEqual(void* data, uint16_t length, const void* keyValue, uint8_t keyLength, uint8_t keyNumber,
                            uint32_t lockBias);
  int32_t GetLessOrEqual(void* data, uint16_t length, const void* keyValue, uint8_t keyLength, uint8_t keyNumber,
                         uint32_t lockBias);
  int32_t GetNext(void* data, uint16_t length, uint8_t keyNumber, uint32_t lockBias);
  int32_t GetPrevious(void* data, uint16_t length, uint8_t keyNumber, uint32_t lockBias);
  int32_t GetFirst(void* data, uint16_t length, uint8_t keyNumber, uint32_t lockBias);
  int32_t GetLast(void* data, uint16_t length, uint8_t keyNumber, uint32_t lockBias);
  int32_t GetNextExtended(void* buffer, uint16_t length, uint8_t keyNumber, uint32_t lockBias);
  // As GetNextExtended on a key, for replies past 64 KB: `*length` bytes of room in,
  // the reply's length out.
  int32_t GetNextExtendedLarge(void* buffer, uint32_t* length, uint8_t keyNumber);
  int32_t GetPreviousExtended(void* buffer, uint16_t length, uint8_t keyNumber, uint32_t lockBias);
  int32_t StepNext(void* buffer, uint16_t length, uint32_t lockBias);
  int32_t StepFirst(void* buffer, uint16_t length, uint32_t lockBias);
  int32_t StepLast(void* buffer, uint16_t length, uint32_t lockBias);
  int32_t StepPrevious(void* buffer, uint16_t length, uint32_t lockBias);
  int32_t StepNextExtended(void* buffer, uint16_t length, uint32_t lockBias);
  int32_t StepPreviousExtended(void* buffer, uint16_t length, uint32_t lockBias);

  int32_t GetPosition(void* position);
  // Without a buffer of at least 4 bytes a 4-byte scratch carries the position, and 22
  // counts as success.
  int32_t GetDirect(void* buffer, uint16_t length, const void* position, uint8_t keyNumber, uint32_t lockBias);
  int32_t GetByPercentage(void* buffer, uint16_t length, uint32_t percentage, uint8_t keyNumber, uint32_t lockBias);
  int32_t FindPercentage(void* area, uint8_t keyNumber);

  int32_t CreateIndex(const void* keySpecification, uint16_t length, uint8_t indexNumber);
  int32_t DropIndex(uint8_t indexNumber, bool keepNumbering);
  int32_t SetOwner(const char* ownerName, uint8_t accessMode);
  int32_t ClearOwner();
  int32_t ReadSecurityRecord(void* buffer, uint16_t length);
  int32_t WriteSecurityRecord(void* buffer, uint16_t length);
  int32_t Version(void* buffer, uint16_t length);
  int32_t Reset();
  int32_t Stop();

  // The engine writes the new level's identifier into `savepoint` (4 bytes) when given.
  int32_t BeginTransaction(uint32_t lockBias, uint8_t* savepoint);
  // Commits, or with a savepoint identifier (4 bytes) releases that savepoint.
  int32_t EndTransaction(const uint8_t* savepoint);
  // Rolls back, or back to the savepoint.
  int32_t AbortTransaction(const uint8_t* savepoint);

  // Drops trailing carriage returns, line feeds, tabs and blanks of text[0..length)
  // and terminates it.
  static void TrimRight(char* text, size_t length);
  // Fills blanks from the terminator up to `width`, without a new terminator.
  static void PadRight(char* text, size_t width);
  void KeyBufferRef(TvrnKeyBufferRef* ref);
  // Unscrambles (A) and scrambles (B) a 9-byte owner-name or password area in place.
  static void ScramblePasswordA(uint8_t* area);
  static void ScramblePasswordB(uint8_t* area);

  uint16_t dataLength() const { return m_dataLength; }
  uint8_t fileVersion() const { return m_fileVersion; }
  uint8_t* keyBuffer() { return m_keyBuffer; }
  uint8_t* positionBlock() { return m_positionBlock; }
  uint8_t* statistics() { return m_statistics; }

 private:
  // One request on the file's position block; the data-buffer size is the length in,
  // and `*dataLength` receives the length out.
  uint16_t exchange(uint32_t operation, void* data, uint32_t* dataLength, void* key, uint32_t keyLength,
                    uint8_t keyNumber);
  // exchange(), and a data buffer's returned length goes to m_dataLength.
  uint16_t send(uint32_t operation, void* data, uint32_t dataLength, void* key, uint32_t keyLength,
                uint8_t keyNumber);
  uint16_t sendOwnKey(uint32_t operation, void* data, uint16_t length, uint8_t keyNumber);
  int32_t open(const char* databaseName, const char* location, const char* databaseUser,
               const char* databasePassword, const char* loginUser, const char* loginPassword, uint8_t openMode,
               const char* ownerName, bool alwaysBuild, bool retry);
  int32_t sendOpen(const char* location, bool uri, uint8_t openMode, const char* ownerName);
  // The statistics after a successful open, and the file version from them.
  void afterOpen();
  int32_t getByKeyValue(uint32_t operation, void* data, uint16_t length, const void* keyValue, uint8_t keyLength,
                        uint8_t keyNumber);
  int32_t getInOrder(uint32_t operation, uint32_t stepOperation, void* data, uint16_t length, uint8_t keyNumber,
                     uint32_t lockBias);
  int32_t positioned(uint32_t operation, void* buffer, uint16_t length, const void* value, uint8_t keyNumber,
                     uint32_t lockBias);
  int32_t endTransaction(uint32_t operation, const uint8_t* savepoint);
  // The current record whole, for files before 0x60: at most `room` bytes into `*record`,
  // their number in `*length`; 22 counts as success.
  int32_t readWholeRecord(RecmgrBuffer* record, uint32_t room, uint32_t* length);
  // One chunk read of `count` bytes at `offset` of the record at `position`: the bytes
  // come back in `area` (at least 1612 bytes) or, with `destination`, are placed there.
  uint16_t readPiece(const uint8_t* position, uint8_t* area, uint32_t areaSize, uint32_t offset, uint32_t count,
                     const uint8_t* destination, uint32_t* returned);
  // One chunk write of `count` bytes from `source` at `offset`.
  uint16_t writePiece(const uint8_t* source, uint32_t offset, uint32_t count);

  uint16_t m_dataLength = 0;
  uint8_t m_keyBuffer[kKeyBufferSize] = {};
  uint8_t m_positionBlock[kPositionBlockSize] = {};
  uint8_t m_fileVersion = 0;
  uint8_t m_statistics[kStatisticsSize] = {};
  uint8_t* m_clientRecord = nullptr;
  RecordCall& m_call;
};
