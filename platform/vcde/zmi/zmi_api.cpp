/*
 * Implements the exported Vl* calls as a thin layer over two shared singletons, ConnectionTable
 * and ZmiClient. Calls about a server's databases, data sources, settings or engine check their
 * pointers, turn the handle into a server name, send one request and copy the answer's fields into
 * the caller's buffers. Listings of open files accept only the local handle and use a snapshot
 * kept by ZmiClient, whereas database names are kept per handle in ConnectionTable. Either listing
 * must be fetched before its names can be read by index.
 */
#include "platform/vcde/zmi/zmi_api.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/vcde/zmi/zmi_client.h"
#include "platform/vcde/zmi/zmi_fields.h"
#include "platform/vcde/zmi/zmi_handles.h"

namespace {

using vcde::zmi::ConnectionTable;
using vcde::zmi::EntryCode;
using vcde::zmi::Fields;
using vcde::zmi::kLocalHandle;
using vcde::zmi::ZmiClient;
namespace zmi = vcde::zmi;

// No C++ exception leaves an entry: any failure inside answers V_E_FAIL.
template <class Body>
uint16_t guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    // Covers std::bad_alloc from the strings and lists too. An exception that got past this
    // noexcept function would end the calling process.
    return zmi::kFail;
  }
}

// Ends the recursion of the template below: once every pointer has been tested, none was null.
bool anyNull() { return false; }
template <class First, class... Rest>
bool anyNull(First* first, Rest*... rest) {
  return !first || anyNull(rest...);
}

// Copies `text` and its terminator when *size holds them; *size becomes that size.
uint16_t copyText(const std::string& text, uint32_t* size, char* buffer) {
  // Counts the terminator: "abc" needs 4. With *size at 3 the caller gets kBufferTooSmall, *size
  // becomes 4 and the buffer stays untouched; with 4 or more the text is copied and *size becomes
  // 4.
  uint32_t needed = uint32_t(text.size()) + 1;
  if (*size < needed) {
    *size = needed;
    return zmi::kBufferTooSmall;
  }
  // Tested after the size, so a null buffer with *size 0 is a valid way to ask for the length.
  // Null is an error only when the size claims there is room.
  if (!buffer) return zmi::kNullPointer;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  *size = needed;
  return zmi::kSuccess;
}

// Two texts into two buffers: both, or neither and both sizes set to what they need.
uint16_t copyTexts(const std::string& first, uint32_t* firstSize, char* firstBuffer, const std::string& second,
                   uint32_t* secondSize, char* secondBuffer) {
  // Both sizes are tested before anything is copied. For "ab" and "xyz" with sizes 10 and 3, the
  // second is too small (3 <= 3), so neither text is written and the sizes become 3 and 4.
  if (*firstSize <= first.size() || *secondSize <= second.size()) {
    *firstSize = uint32_t(first.size()) + 1;
    *secondSize = uint32_t(second.size()) + 1;
    return zmi::kBufferTooSmall;
  }
  // This form, used throughout, relies on kSuccess being zero: any other status is returned at
  // once.
  if (uint16_t status = copyText(first, firstSize, firstBuffer)) return status;
  return copyText(second, secondSize, secondBuffer);
}

// Asks the engine on behalf of the handle's server: 7004 for a handle not open.
uint16_t ask(int32_t handle, EntryCode entry, Fields arguments, Fields* answer) {
  std::optional<ConnectionTable::Connection> connection = ConnectionTable::instance().find(handle);
  if (!connection) return zmi::kFail;
  // The server goes in front of the entry's own arguments, so {"SALES"} is sent as {server,
  // "SALES"}. Callers must therefore leave it out of the list they pass.
  arguments.insert(arguments.begin(), connection->server);
  return ZmiClient::instance().call(entry, arguments, answer);
}

// The database entry: name, dictionary, data directories, flags.
uint16_t database(int32_t handle, const char* name, Fields* entry) {
  if (uint16_t status = ask(handle, EntryCode::kGetDatabase, {name}, entry)) return status;
  // Callers index the entry and dereference its flags without further tests, so the field count
  // and the number are checked here.
  return entry->size() == 4 && zmi::fieldNumber((*entry)[3]) ? zmi::kSuccess : zmi::kFail;
}

uint16_t dataSource(int32_t handle, const char* name, uint32_t* descriptionSize, char* description,
                    uint32_t* databaseSize, char* database, int32_t* openMode) {
  if (anyNull(name, descriptionSize, databaseSize)) return zmi::kNullPointer;
  Fields source;
  if (uint16_t status = ask(handle, EntryCode::kGetDataSource, {name}, &source)) return status;
  // The fields are description, database, open mode and a mapped flag. Both numbers stay empty
  // when the count isn't 4, which also keeps the indexing within bounds.
  std::optional<uint32_t> mode = source.size() == 4 ? zmi::fieldNumber(source[2]) : std::nullopt;
  std::optional<uint32_t> mapped = source.size() == 4 ? zmi::fieldNumber(source[3]) : std::nullopt;
  if (!mode || !mapped) return zmi::kFail;
  // Returns before the open mode is written, so a caller whose buffers are too small gets only the
  // needed sizes and has to call again.
  if (uint16_t status = copyTexts(source[0], descriptionSize, description, source[1], databaseSize, database)) {
    return status;
  }
  // VlGetDSN passes null here and so never learns about an unmapped mode. With a pointer, the
  // texts and the mode are all written even when the status is kInvalidOpenMode.
  if (!openMode) return zmi::kSuccess;
  *openMode = int32_t(*mode);
  return *mapped ? zmi::kSuccess : zmi::kInvalidOpenMode;
}

uint16_t writeDataSource(EntryCode entry, int32_t handle, const char* name, const char* description,
                         const char* database, int32_t openMode) {
  if (anyNull(name, description, database)) return zmi::kNullPointer;
  Fields none;
  // The mode travels as an unsigned number, so -1 is sent as 4294967295; the cast in dataSource
  // turns that value back into -1.
  return ask(handle, entry, {name, description, database, zmi::numberField(uint32_t(openMode))}, &none);
}

uint16_t dataSourceNames(int32_t handle, char16_t filter, Fields* names) {
  return ask(handle, EntryCode::kListDataSources, {zmi::numberField(filter)}, names);
}

}  // namespace

VL_API uint16_t VlStart(int32_t) {
  return guarded([] { return ZmiClient::instance().start(); });
}

VL_API uint16_t VlGetOpenFilesData(int32_t handle, uint32_t* count) {
  return guarded([&]() -> uint16_t {
    // The handle is tested before the pointer, so a wrong handle with a null count answers
    // kInvalidHandle. The snapshot belongs to the shared client, so callers in one process share
    // it.
    if (handle != kLocalHandle) return zmi::kInvalidHandle;
    if (!count) return zmi::kNullPointer;
    return ZmiClient::instance().takeSnapshot(*count);
  });
}

VL_API uint16_t VlGetOpenFileName(int32_t handle, uint32_t index, uint32_t* len, char* buf) {
  return guarded([&]() -> uint16_t {
    if (handle != kLocalHandle) return zmi::kInvalidHandle;
    if (!len) return zmi::kNullPointer;
    return ZmiClient::instance().copyName(index, *len, buf);
  });
}

VL_API uint16_t VlFreeOpenFilesData(int32_t handle) {
  return guarded([&]() -> uint16_t {
    if (handle != kLocalHandle) return zmi::kInvalidHandle;
    // Succeeds whether or not a snapshot was taken, so a caller may free without keeping track.
    ZmiClient::instance().freeSnapshot();
    return zmi::kSuccess;
  });
}

VL_API uint16_t VlDisconnect(int32_t handle) {
  return guarded([&]() -> uint16_t {
    // Closing decides whether the handle was valid, so a second disconnect answers kInvalidHandle.
    // Only the local handle resets the client, because handles to other servers send their
    // requests through it as well.
    if (!ConnectionTable::instance().close(handle)) return zmi::kInvalidHandle;
    if (handle == kLocalHandle) ZmiClient::instance().reset();
    return zmi::kSuccess;
  });
}

VL_API uint16_t VlStop(int32_t) {
  return guarded([] {
    // The result is ignored, so stopping succeeds even when the local handle is already closed.
    // Handles to other servers aren't closed here.
    ConnectionTable::instance().close(kLocalHandle);
    ZmiClient::instance().reset();
    return zmi::kSuccess;
  });
}

VL_API uint16_t VlConnectServer(const char* server, const char* user, const char* password, int32_t* handle) {
  return guarded([&]() -> uint16_t {
    if (anyNull(server, user, password, handle)) return zmi::kNullPointer;
    std::string name(server);
    bool local = zmi::isThisComputer(name);
    Fields none;
    // This computer's engine takes any credentials, but it must answer.
    uint16_t status = local ? ZmiClient::instance().start()
                            : ZmiClient::instance().call(EntryCode::kConnectServer, {name, user, password}, &none);
    // Nothing has been stored yet: after a failure *handle keeps the caller's value and the table
    // gains no connection.
    if (status) return status;
    *handle = ConnectionTable::instance().open(local ? "" : name, name);
    return zmi::kSuccess;
  });
}

VL_API uint16_t VlGetServerName(int32_t handle, uint32_t* size, char* buffer) {
  return guarded([&]() -> uint16_t {
    if (!size) return zmi::kNullPointer;
    std::optional<ConnectionTable::Connection> connection = ConnectionTable::instance().find(handle);
    if (!connection) return zmi::kFail;
    return copyText(connection->shownName, size, buffer);
  });
}

VL_API uint16_t VlGetDbNamesData(int32_t handle, uint32_t* count) {
  return guarded([&]() -> uint16_t {
    if (!count) return zmi::kNullPointer;
    // A failed call leaves no snapshot behind, so no stale list can be read after it.
    ConnectionTable::instance().setNames(handle, std::nullopt);
    Fields names;
    // Also catches a handle that isn't open, since the result of clearing the names above is
    // ignored. *count is left alone on this path.
    if (uint16_t status = ask(handle, EntryCode::kListDatabases, {}, &names)) return status;
    *count = uint32_t(names.size());
    // The handle can be closed by another thread while the engine answers. Storing the names then
    // fails, and the caller gets kFail although *count is already set.
    return ConnectionTable::instance().setNames(handle, std::move(names)) ? zmi::kSuccess : zmi::kFail;
  });
}

VL_API uint16_t VlFreeDbNamesData(int32_t handle) {
  return guarded([&]() -> uint16_t {
    return ConnectionTable::instance().setNames(handle, std::nullopt) ? zmi::kSuccess : zmi::kFail;
  });
}

VL_API uint16_t VlGetDbName(int32_t handle, uint32_t index, uint32_t* size, char* buffer) {
  return guarded([&]() -> uint16_t {
    if (!size) return zmi::kNullPointer;
    std::optional<ConnectionTable::Connection> connection = ConnectionTable::instance().find(handle);
    if (!connection) return zmi::kFail;
    // No snapshot and an empty one differ: before VlGetDbNamesData the answer is kInvalidSequence,
    // while after a listing of no databases any index is kOutOfRange.
    if (!connection->names) return zmi::kInvalidSequence;
    // Indexes count from 1. With three names, 1 to 3 are valid and read elements 0 to 2, while 0
    // and 4 are out of range; 0 must be refused before the subtraction below.
    if (index == 0 || index > connection->names->size()) return zmi::kOutOfRange;
    return copyText((*connection->names)[index - 1], size, buffer);
  });
}

VL_API uint16_t VlCreateDatabase(int32_t handle, const char* name, const char* dictionary, const char* data,
                                 uint32_t flags) {
  return guarded([&]() -> uint16_t {
    if (anyNull(name, dictionary, data)) return zmi::kNullPointer;
    Fields none;
    return ask(handle, EntryCode::kCreateDatabase, {name, dictionary, data, zmi::numberField(flags)}, &none);
  });
}

// The unnamed last parameter has no effect: it is neither checked nor sent.
VL_API uint16_t VlDropDatabase(int32_t handle, const char* name, uint8_t) {
  return guarded([&]() -> uint16_t {
    if (!name) return zmi::kNullPointer;
    Fields none;
    return ask(handle, EntryCode::kDropDatabase, {name}, &none);
  });
}

VL_API uint16_t VlModifyDatabase(int32_t handle, const char* oldName, const char* newName, const char* dictionary,
                                 const char* data, uint32_t flags) {
  return guarded([&]() -> uint16_t {
    if (anyNull(oldName, newName, dictionary, data)) return zmi::kNullPointer;
    Fields none;
    return ask(handle, EntryCode::kModifyDatabase, {oldName, newName, dictionary, data, zmi::numberField(flags)},
               &none);
  });
}

VL_API uint16_t VlCheckDbInfo(int32_t handle, const char* name, uint32_t) {
  return guarded([&]() -> uint16_t {
    if (!name) return zmi::kNullPointer;
    Fields entry;
    // The entry itself is dropped. Success means that the engine knows the name and sent a
    // well-formed entry; the last parameter plays no part.
    return database(handle, name, &entry);
  });
}

VL_API uint16_t VlGetDbServerName(int32_t handle, const char* name, uint32_t* size, char* buffer, uint16_t* value) {
  return guarded([&]() -> uint16_t {
    if (anyNull(name, size, value)) return zmi::kNullPointer;
    Fields entry;
    // This lookup only proves that the database exists. The name returned comes from the
    // connection, not from the entry.
    if (uint16_t status = database(handle, name, &entry)) return status;
    // Looked up again because the handle may have been closed since the request was sent.
    std::optional<ConnectionTable::Connection> connection = ConnectionTable::instance().find(handle);
    if (!connection) return zmi::kFail;
    *value = 0;
    return copyText(connection->shownName, size, buffer);
  });
}

VL_API uint16_t VlGetDbFlags(int32_t handle, const char* name, uint32_t* flags) {
  return guarded([&]() -> uint16_t {
    if (anyNull(name, flags)) return zmi::kNullPointer;
    Fields entry;
    if (uint16_t status = database(handle, name, &entry)) return status;
    *flags = *zmi::fieldNumber(entry[3]);
    return zmi::kSuccess;
  });
}

VL_API uint16_t VlGetDbDictionaryPath(int32_t handle, const char* name, uint32_t* size, char* buffer) {
  return guarded([&]() -> uint16_t {
    if (anyNull(name, size)) return zmi::kNullPointer;
    Fields entry;
    if (uint16_t status = database(handle, name, &entry)) return status;
    // Field 1 of the entry is the dictionary path; VlGetDbDataPath takes field 2 of the same
    // entry. A size query followed by the real read asks the engine twice, so the needed size can
    // change in between.
    return copyText(entry[1], size, buffer);
  });
}

VL_API uint16_t VlGetDbDataPath(int32_t handle, const char* name, uint32_t* size, char* buffer) {
  return guarded([&]() -> uint16_t {
    if (anyNull(name, size)) return zmi::kNullPointer;
    Fields entry;
    if (uint16_t status = database(handle, name, &entry)) return status;
    return copyText(entry[2], size, buffer);
  });
}

VL_API uint16_t VlGetStringValue(int32_t handle, uint32_t setting, uint32_t type, uint32_t* size, char* buffer) {
  return guarded([&]() -> uint16_t {
    if (!size) return zmi::kNullPointer;
    Fields value;
    if (uint16_t status = ask(handle, EntryCode::kGetStringValue,
                              {zmi::numberField(setting), zmi::numberField(type)}, &value)) {
      return status;
    }
    // The setting is a single text, so any other field count is a malformed answer and must not be
    // indexed.
    if (value.size() != 1) return zmi::kFail;
    return copyText(value[0], size, buffer);
  });
}

VL_API uint16_t VlGetDSN(int32_t handle, const char* name, uint32_t* descriptionSize, char* description,
                         uint32_t* databaseSize, char* database) {
  return guarded([&] {
    return dataSource(handle, name, descriptionSize, description, databaseSize, database, nullptr);
  });
}

VL_API uint16_t VlGetDSNEx(int32_t handle, const char* name, uint32_t* descriptionSize, char* description,
                           uint32_t* databaseSize, char* database, int32_t* openMode) {
  return guarded([&]() -> uint16_t {
    // Tested here because dataSource takes a null mode to mean that the caller doesn't want it.
    if (!openMode) return zmi::kNullPointer;
    return dataSource(handle, name, descriptionSize, description, databaseSize, database, openMode);
  });
}

VL_API uint16_t VlCountDSNs(int32_t handle, uint32_t* count, char16_t filter) {
  return guarded([&]() -> uint16_t {
    if (!count) return zmi::kNullPointer;
    Fields names;
    // No snapshot is kept, unlike for database names. The count and a later VlListDSNs are
    // separate requests and can differ if sources change between them.
    if (uint16_t status = dataSourceNames(handle, filter, &names)) return status;
    *count = uint32_t(names.size());
    return zmi::kSuccess;
  });
}

VL_API uint16_t VlListDSNs(int32_t handle, uint32_t* size, char* buffer, char16_t filter) {
  return guarded([&]() -> uint16_t {
    if (!size) return zmi::kNullPointer;
    Fields names;
    if (uint16_t status = dataSourceNames(handle, filter, &names)) return status;
    std::string joined;
    // The separator goes in front of each name but the first, so "A" and "B" give "A;B" with a
    // needed size of 4. With no names the text is empty and the needed size is 1.
    for (const std::string& name : names) joined += (joined.empty() ? "" : ";") + name;
    return copyText(joined, size, buffer);
  });
}

VL_API uint16_t VlCreateDSN(int32_t handle, const char* name, const char* description, const char* database,
                            int32_t openMode) {
  return guarded([&] {
    return writeDataSource(EntryCode::kCreateDataSource, handle, name, description, database, openMode);
  });
}

VL_API uint16_t VlModifyDSN(int32_t handle, const char* name, const char* description, const char* database,
                            int32_t openMode) {
  return guarded([&] {
    return writeDataSource(EntryCode::kModifyDataSource, handle, name, description, database, openMode);
  });
}

VL_API uint16_t VlDeleteDSN(int32_t handle, const char* name) {
  return guarded([&]() -> uint16_t {
    if (!name) return zmi::kNullPointer;
    Fields none;
    return ask(handle, EntryCode::kDeleteDataSource, {name}, &none);
  });
}

VL_API uint16_t VlGetEngineInformation(int32_t handle, uint8_t* engineType, uint32_t* major, uint32_t* minor,
                                       uint32_t* reserved, uint32_t* platformCode) {
  return guarded([&]() -> uint16_t {
    if (anyNull(engineType, major, minor, reserved, platformCode)) return zmi::kNullPointer;
    Fields values;
    if (uint16_t status = ask(handle, EntryCode::kGetEngineInformation, {}, &values)) return status;
    // Slot 0 is null because the engine type goes to a single byte and is stored separately in the
    // loop; slots 1 to 4 line up with the answer's fields.
    uint32_t* out[] = {nullptr, major, minor, reserved, platformCode};
    if (values.size() != 5) return zmi::kFail;
    for (size_t i = 0; i < 5; ++i) {
      std::optional<uint32_t> value = zmi::fieldNumber(values[i]);
      // Outputs before the bad field have been written by now, so callers may rely on the values
      // only after success.
      if (!value) return zmi::kFail;
      // Keeps just the low 8 bits of the type: 2 stays 2, but 258 would also arrive as 2.
      if (i == 0) {
        *engineType = uint8_t(*value);
      } else {
        *out[i] = *value;
      }
    }
    return zmi::kSuccess;
  });
}
