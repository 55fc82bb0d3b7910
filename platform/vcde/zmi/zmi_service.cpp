/*
 * Turns a management request payload into a reply payload. serveManagementRequest checks the code
 * and the shape of the payload, lets an injected fault replace the work, and answers the open-file
 * entries itself. Other entries go through serveEntry, where onServer picks the stores of the
 * server in field 0 and one handler checks its fields and calls a store. The handler's Answer is
 * framed last. Work on this computer's stores, localDictionaryDirectory included, runs under one
 * mutex.
 */
#include "platform/vcde/zmi/zmi_service.h"

#include <mutex>

#include "platform/vcde/wire/frame.h"
#include "platform/vcde/zmi/engine_database_names.h"
#include "platform/vcde/zmi/simulated_servers.h"
#include "platform/vcde/zmi/zmi_fault_table.h"
#include "platform/vcde/zmi/zmi_fields.h"
#include "platform/vcde/zmi/zmi_protocol.h"
#include "platform/win32/utf.h"

namespace vcde {
namespace {

using zmi::EntryCode;
using zmi::Fields;

std::vector<uint8_t> statusReply(uint16_t status) {
  std::vector<uint8_t> reply;
  wire::appendU16(reply, status);
  wire::appendU16(reply, 0);
  return reply;
}

// Relies on the row count being written ahead of the rows, so a list that outgrows the limit
// cannot be cut short and is replaced as a whole.
std::vector<uint8_t> snapshotReply(const std::vector<std::u16string>& paths) {
  std::vector<uint8_t> reply = statusReply(zmi::kSuccess);
  wire::appendU32(reply, uint32_t(paths.size()));
  for (const std::u16string& path : paths) {
    // A path is shown, never reopened from this text, so an unpaired surrogate may
    // become U+FFFD rather than lose the row.
    std::string name = vqwin::to_utf8_replacing(path);
    wire::appendU32(reply, uint32_t(name.size()));
    wire::appendBytes(reply, name.data(), name.size());
    // Tested after each row, so an oversized snapshot stops growing at the first row past the
    // limit, counting the reply header too.
    if (reply.size() + wire::kReplyHeaderSize > zmi::kMaxReplyFrameSize) {
      return statusReply(zmi::kDataUnavailable);
    }
  }
  return reply;
}

// Covers the entries that can be made to fail by name; for any other name setZmiFault returns
// false and the table stays as it was.
std::optional<EntryCode> entryNamed(std::string_view name) {
  if (name == "VlStart") return EntryCode::kStart;
  if (name == "VlGetOpenFilesData") return EntryCode::kGetOpenFilesData;
  if (name == "VlGetOpenFileName") return EntryCode::kGetOpenFileName;
  if (name == "VlGetStringValue") return EntryCode::kGetStringValue;
  // One request serves both data-source reads: a fault of one meets the next of either.
  if (name == "VlGetDSNEx" || name == "VlGetDSN") return EntryCode::kGetDataSource;
  return std::nullopt;
}

// What one server keeps, as one call sees it.
struct Stores {
  // The references hold only while onServer runs its work: for this computer, dataSources refers
  // to a local variable of that function.
  zmi::DatabaseNameStore& databases;
  zmi::DataSourceStore& dataSources;
  zmi::EngineInformation information;
  const zmi::SimulatedServer* simulated;  // null for this computer
};

struct Answer {
  uint16_t status = zmi::kSuccess;
  Fields fields;
};

// The local stores are used by one management call at a time, so that a check and the
// write after it see the same file.
std::mutex& localStoreMutex() {
  static std::mutex mutex;
  return mutex;
}

// This computer's database names, which keep dbnames.cfg open between calls (guarded
// by localStoreMutex). Never destroyed: no engine is left to close it in at exit.
zmi::EngineDatabaseNames& localDatabases(zmi::RecordCalls& records) {
  static auto* databases = new zmi::EngineDatabaseNames;
  // Bound again on each call, because the static object outlives the records reference any one
  // caller passes.
  databases->bind(records);
  return *databases;
}

// Runs `work` on the stores of `server` ("" this computer): 7004 for a server that is
// not simulated, and for the local engine without record calls.
template <class Work>
Answer onServer(const std::string& server, zmi::RecordCalls* records, Work&& work) {
  // Starts as a failure, so the answer stays 7004 when the lambda below is not run.
  Answer answer{zmi::kFail, {}};
  if (server.empty()) {
    if (!records) return answer;
    // Held until work returns. A handler must therefore not call localDictionaryDirectory, which
    // locks the same non-recursive mutex.
    std::lock_guard lock(localStoreMutex());
    zmi::EngineDatabaseNames& databases = localDatabases(*records);
    zmi::RegistryDataSources dataSources;
    Stores stores{databases, dataSources, zmi::localEngineInformation(), nullptr};
    return work(stores);
  }
  zmi::simulatedServers().with(server, [&](zmi::SimulatedServer& simulated) {
    zmi::MemoryDatabaseNames& databases = simulated.databases;
    Stores stores{databases, simulated.dataSources, simulated.information, &simulated};
    answer = work(stores);
  });
  return answer;
}

Answer connect(const Fields& f, Stores& s) {
  if (f.size() != 3) return {zmi::kInvalidDataType, {}};
  // Names and passwords are compared only for a simulated server that defines a user; in the other
  // cases three fields are enough for success.
  if (s.simulated && s.simulated->user && (f[1] != *s.simulated->user || f[2] != s.simulated->password)) {
    return {zmi::kAccessRight, {}};
  }
  return {};
}

Answer createDatabase(const Fields& f, Stores& s) {
  // The size test comes first so that f[4] is read only when it exists. A wrong field count and
  // flags that are not 4 bytes long both end as 7005.
  std::optional<uint32_t> flags = f.size() == 5 ? zmi::fieldNumber(f[4]) : std::nullopt;
  if (!flags) return {zmi::kInvalidDataType, {}};
  std::optional<zmi::DatabaseEntry> entry = zmi::makeDatabaseEntry(f[1], f[2], f[3], *flags);
  if (!entry) return {zmi::kInvalidName, {}};
  return {s.databases.insert(*entry), {}};
}

Answer dropDatabase(const Fields& f, Stores& s) {
  if (f.size() != 2) return {zmi::kInvalidDataType, {}};
  // The name is normalised the same way in drop, modify and get, so the store is asked for one
  // form whatever spelling the caller sent.
  std::optional<std::string> name = zmi::normaliseDatabaseName(f[1]);
  if (!name) return {zmi::kInvalidName, {}};
  return {s.databases.erase(*name), {}};
}

Answer modifyDatabase(const Fields& f, Stores& s) {
  std::optional<uint32_t> flags = f.size() == 6 ? zmi::fieldNumber(f[5]) : std::nullopt;
  if (!flags) return {zmi::kInvalidDataType, {}};
  std::optional<std::string> old = zmi::normaliseDatabaseName(f[1]);
  std::optional<zmi::DatabaseEntry> entry = zmi::makeDatabaseEntry(f[2], f[3], f[4], *flags);
  // Both names are checked before the store is touched, so a bad new name leaves the old entry as
  // it was.
  if (!old || !entry) return {zmi::kInvalidName, {}};
  return {s.databases.replace(*old, *entry), {}};
}

Answer getDatabase(const Fields& f, Stores& s) {
  if (f.size() != 2) return {zmi::kInvalidDataType, {}};
  std::optional<std::string> name = zmi::normaliseDatabaseName(f[1]);
  if (!name) return {zmi::kInvalidName, {}};
  zmi::DatabaseEntry entry;
  // Success is 0, so the branch is taken only on failure, and the store's own status is passed on.
  if (uint16_t status = s.databases.find(*name, &entry)) return {status, {}};
  return {zmi::kSuccess, {entry.name, entry.dictionary, entry.dataDirectories, zmi::numberField(entry.flags)}};
}

Answer listDatabases(const Fields& f, Stores& s) {
  if (f.size() != 1) return {zmi::kInvalidDataType, {}};
  Answer answer;
  // Fields that a failing list may have filled do no harm: serveManagementRequest sends fields
  // only with a success.
  answer.status = s.databases.list(&answer.fields);
  return answer;
}

Answer getStringValue(const Fields& f, Stores& s) {
  constexpr uint32_t kTextType = 2;
  constexpr uint32_t kDbNamesDirectory = 124;
  constexpr uint32_t kDbNamesDirectoryAlternate = 125;
  std::optional<uint32_t> setting = f.size() == 3 ? zmi::fieldNumber(f[1]) : std::nullopt;
  std::optional<uint32_t> type = f.size() == 3 ? zmi::fieldNumber(f[2]) : std::nullopt;
  // The type is judged before the setting: setting 126 with type 2 gives 7007, but with type 3 it
  // gives 7005.
  if (!setting || !type || *type != kTextType) return {zmi::kInvalidDataType, {}};
  if (*setting != kDbNamesDirectory && *setting != kDbNamesDirectoryAlternate) return {zmi::kInvalidSelection, {}};
  // A simulated server keeps its names where this computer's are kept by default.
  return {zmi::kSuccess, {s.simulated ? std::string(zmi::kDefaultDbNamesDirectory) : zmi::dbNamesDirectory()}};
}

Answer getEngineInformation(const Fields& f, Stores& s) {
  if (f.size() != 1) return {zmi::kInvalidDataType, {}};
  const zmi::EngineInformation& i = s.information;
  // The asking side tells these five numbers apart by position alone, so their order is part of
  // the protocol.
  return {zmi::kSuccess,
          {zmi::numberField(i.engineType), zmi::numberField(i.majorVersion), zmi::numberField(i.minorVersion),
           zmi::numberField(i.reserved), zmi::numberField(i.platformCode)}};
}

// Create and modify share all checks and differ only in the store call at the end. When several
// fields are bad, a name or text error (7018) is reported ahead of an open mode error (7021).
Answer writeDataSource(const Fields& f, Stores& s, bool create) {
  std::optional<uint32_t> mode = f.size() == 5 ? zmi::fieldNumber(f[4]) : std::nullopt;
  if (!mode) return {zmi::kInvalidDataType, {}};
  // parseFields accepts arbitrary bytes, so the texts are checked as UTF-8 here before they reach
  // a store.
  if (!zmi::validDataSourceName(f[1]) || !vqwin::is_valid_utf8(f[2]) || !vqwin::is_valid_utf8(f[3])) {
    return {zmi::kInvalidName, {}};
  }
  if (!zmi::registryOpenMode(*mode)) return {zmi::kInvalidOpenMode, {}};
  zmi::DataSourceEntry entry{f[2], f[3], *mode, true};
  return {create ? s.dataSources.create(f[1], entry) : s.dataSources.modify(f[1], entry), {}};
}

Answer deleteDataSource(const Fields& f, Stores& s) {
  if (f.size() != 2) return {zmi::kInvalidDataType, {}};
  if (!zmi::validDataSourceName(f[1])) return {zmi::kInvalidName, {}};
  return {s.dataSources.erase(f[1]), {}};
}

Answer getDataSource(const Fields& f, Stores& s) {
  if (f.size() != 2) return {zmi::kInvalidDataType, {}};
  if (!zmi::validDataSourceName(f[1])) return {zmi::kInvalidName, {}};
  zmi::DataSourceEntry entry;
  if (uint16_t status = s.dataSources.find(f[1], &entry)) return {status, {}};
  // The last field tells a missing mode from a real 0: no mode is sent as 0 and 0, a stored mode 0
  // as 0 and 1.
  return {zmi::kSuccess,
          {entry.description, entry.database, zmi::numberField(entry.mode.value_or(0)),
           zmi::numberField(entry.mode ? 1 : 0)}};
}

Answer listDataSources(const Fields& f, Stores& s) {
  std::optional<uint32_t> filter = f.size() == 2 ? zmi::fieldNumber(f[1]) : std::nullopt;
  if (!filter) return {zmi::kInvalidDataType, {}};
  Answer answer;
  // Only a filter of exactly 1 passes true; 0, 2 or any other number passes false.
  answer.status = s.dataSources.list(*filter == 1, &answer.fields);
  return answer;
}

Answer serveEntry(EntryCode entry, const Fields& f, zmi::RecordCalls* records) {
  // Field 0 names the server and is read next, so an empty list has to be refused here.
  if (f.empty()) return {zmi::kInvalidDataType, {}};
  return onServer(f[0], records, [&](Stores& s) -> Answer {
    switch (entry) {
      case EntryCode::kConnectServer: return connect(f, s);
      case EntryCode::kCreateDatabase: return createDatabase(f, s);
      case EntryCode::kDropDatabase: return dropDatabase(f, s);
      case EntryCode::kModifyDatabase: return modifyDatabase(f, s);
      case EntryCode::kGetDatabase: return getDatabase(f, s);
      case EntryCode::kListDatabases: return listDatabases(f, s);
      case EntryCode::kGetStringValue: return getStringValue(f, s);
      case EntryCode::kGetEngineInformation: return getEngineInformation(f, s);
      case EntryCode::kCreateDataSource: return writeDataSource(f, s, true);
      case EntryCode::kModifyDataSource: return writeDataSource(f, s, false);
      case EntryCode::kDeleteDataSource: return deleteDataSource(f, s);
      case EntryCode::kGetDataSource: return getDataSource(f, s);
      case EntryCode::kListDataSources: return listDataSources(f, s);
      // Codes 1 to 3 are answered before this switch and undefined codes are refused by
      // isEntryCode, so this catches an entry that was added to the enum without a case.
      default: return {zmi::kInvalidSelection, {}};
    }
  });
}

// The codes have gaps: 0, 4 to 9, 18, 19 and everything above 24 are refused. A new entry outside
// these three ranges needs a change here as well.
bool isEntryCode(uint32_t code) {
  return (code >= uint32_t(EntryCode::kStart) && code <= uint32_t(EntryCode::kGetOpenFileName)) ||
         (code >= uint32_t(EntryCode::kConnectServer) && code <= uint32_t(EntryCode::kGetEngineInformation)) ||
         (code >= uint32_t(EntryCode::kCreateDataSource) && code <= zmi::kLastEntryCode);
}

}  // namespace

std::vector<uint8_t> serveManagementRequest(std::span<const uint8_t> payload, const OpenCursorSource& source,
                                            zmi::RecordCalls* records) {
  try {
    if (payload.size() < zmi::kRequestPayloadSize) return statusReply(zmi::kInvalidDataType);
    uint32_t code = wire::getU32(payload.data());
    if (!isEntryCode(code)) return statusReply(zmi::kInvalidSelection);
    EntryCode entry = EntryCode(code);
    // The open-file entries carry no field list, so even one byte after the code makes the request
    // malformed.
    if (code <= uint32_t(EntryCode::kGetOpenFileName)) {
      if (payload.size() != zmi::kRequestPayloadSize) return statusReply(zmi::kInvalidDataType);
      // Taken only after the payload has passed its checks, so a malformed request does not use up
      // a counted fault.
      if (std::optional<uint16_t> fault = zmi::faultTable().take(entry)) return statusReply(*fault);
      if (entry != EntryCode::kGetOpenFilesData) return statusReply(zmi::kSuccess);
      return snapshotReply(source.openCursorPaths());
    }
    std::optional<Fields> fields = zmi::parseFields(payload.subspan(zmi::kRequestPayloadSize));
    if (!fields) return statusReply(zmi::kInvalidDataType);
    // Comes before the server is looked at, so a fault applies to requests for simulated servers
    // as well as for this computer.
    if (std::optional<uint16_t> fault = zmi::faultTable().take(entry)) return statusReply(*fault);
    Answer answer = serveEntry(entry, *fields, records);
    std::vector<uint8_t> reply = statusReply(answer.status);
    // A failure is just the 4 status bytes, while a success without fields still carries a count
    // of 0 and is 8 bytes long.
    if (answer.status == zmi::kSuccess) zmi::appendFields(reply, answer.fields);
    if (reply.size() + wire::kReplyHeaderSize > zmi::kMaxReplyFrameSize) return statusReply(zmi::kDataUnavailable);
    return reply;
  } catch (...) {
    // The source or an allocation failed: the asking side sees a plain failure.
    return statusReply(zmi::kFail);
  }
}

// Gives none alike for an invalid name and for any failed lookup; the caller cannot tell the two
// apart.
std::optional<std::string> localDictionaryDirectory(const std::string& database, zmi::RecordCalls& records) {
  std::optional<std::string> name = zmi::normaliseDatabaseName(database);
  if (!name) return std::nullopt;
  std::lock_guard lock(localStoreMutex());
  zmi::DatabaseEntry entry;
  if (localDatabases(records).find(*name, &entry) != zmi::kSuccess) return std::nullopt;
  return entry.dictionary;
}

// VlGetDSN and VlGetDSNEx share one slot, so setting a fault for one replaces the fault set for
// the other.
bool setZmiFault(std::string_view entry, uint16_t status, uint32_t times) {
  std::optional<EntryCode> code = entryNamed(entry);
  if (!code) return false;
  zmi::faultTable().set(*code, status, times);
  return true;
}

void clearZmiFaults() { zmi::faultTable().clear(); }

}  // namespace vcde
