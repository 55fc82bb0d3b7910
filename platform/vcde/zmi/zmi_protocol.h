// The payloads of the engine's kind-2 (management) frames, shared by libw64zmi.so
// (the asking side) and the engine's management service (the answering side).
//
// A request payload is a u32, the code of the entry that asks; the open-file entries
// (codes 1-3) send nothing else, every other entry a field list (zmi_fields.h) whose
// first field is the server ("" for this computer's engine). A reply payload is u16
// status, u16 0, and then: for a successful kGetOpenFilesData, u32 row count followed
// by the rows, each u32 byte length and that many UTF-8 bytes (no terminator); for a
// successful entry of code 10 on, a field list. The frame header around either is
// frame.h's; the reply header's own status is 0 whenever the engine served the
// request. All fields little-endian. Constants only: thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vcde::zmi {

// The entries that ask the engine; the others work on the library's own state.
enum class EntryCode : uint32_t {
  kStart = 1,             // VlStart: is the engine there?
  kGetOpenFilesData = 2,  // VlGetOpenFilesData: the snapshot of open cursors
  kGetOpenFileName = 3,   // VlGetOpenFileName: asked before each name is handed out
  // Fields after the server, and what a success answers:
  kConnectServer = 10,         // user, password
  kCreateDatabase = 11,        // name, dictionary, data directories, flags
  kDropDatabase = 12,          // name
  kModifyDatabase = 13,        // old name, new name, dictionary, data directories, flags
  kGetDatabase = 14,           // name -> name, dictionary, data directories, flags
  kListDatabases = 15,         // -> the names
  kGetStringValue = 16,        // setting, type -> text
  kGetEngineInformation = 17,  // -> engine type, then four numbers
  kCreateDataSource = 20,      // name, description, database, open mode
  kModifyDataSource = 21,      // name, description, database, open mode
  kDeleteDataSource = 22,      // name
  kGetDataSource = 23,         // name -> description, database, open mode, 1 when it maps
  kListDataSources = 24,       // filter -> the names
};
constexpr uint32_t kLastEntryCode = uint32_t(EntryCode::kListDataSources);

constexpr size_t kRequestPayloadSize = 4;
constexpr size_t kReplyStatusSize = 4;  // u16 status, u16 0

// Largest reply the library accepts. A snapshot is one row per open cursor; at the
// longest Windows path (260 UTF-16 units, at most 780 UTF-8 bytes) 16 MiB still holds
// over 20,000 rows, which no engine of this system keeps open.
constexpr uint32_t kMaxReplyFrameSize = 16u << 20;

// Statuses of the management interface (the names are the system's own).
constexpr uint16_t kSuccess = 0;
constexpr uint16_t kInvalidHandle = 7001;     // V_E_INVALID_HANDLE
constexpr uint16_t kNullPointer = 7002;       // V_E_NULL_PTR
constexpr uint16_t kBufferTooSmall = 7003;    // V_E_BUFFER_TOO_SMALL
constexpr uint16_t kFail = 7004;              // V_E_FAIL: also "engine unreachable"
constexpr uint16_t kInvalidDataType = 7005;   // V_E_INVALID_DATA_TYPE: malformed payload
constexpr uint16_t kOutOfRange = 7006;        // V_E_OUT_OF_RANGE
constexpr uint16_t kInvalidSelection = 7007;  // V_E_INVALID_SELECTION: unknown entry code
constexpr uint16_t kInvalidSequence = 7008;   // V_E_INVALID_SEQUENCE: no snapshot taken
constexpr uint16_t kDataUnavailable = 7009;   // V_E_DATA_UNAVAILABLE: reply too large
constexpr uint16_t kAccessRight = 7011;       // V_E_ACCESS_RIGHT: credentials refused
constexpr uint16_t kDuplicateName = 7012;     // V_E_DUPLICATE_NAME
constexpr uint16_t kNotExist = 7013;          // V_E_NOT_EXIST: no such database
constexpr uint16_t kInvalidName = 7018;       // V_E_INVALID_NAME
constexpr uint16_t kDsnExists = 7019;         // V_E_DSN_ALREADY_EXIST
constexpr uint16_t kDsnMissing = 7020;        // V_E_DSN_DOES_NOT_EXIST
constexpr uint16_t kInvalidOpenMode = 7021;   // V_E_INVALID_OPEN_MODE

}  // namespace vcde::zmi
