/*
 * Keeps database names in an engine file that is reached through record requests. bind() must come
 * first, since it supplies the request channel, the path and the owner name. Each store method
 * hands its work to onFile(), which opens the file when needed and repeats the work once if the
 * engine has lost the cursor. Each request goes through call(), which carries the position block
 * from one reply into the next request; that is how an update or delete acts on the record seek()
 * found. Engine statuses are then turned into the store's own.
 */
#include "platform/vcde/zmi/engine_database_names.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/vcde/store/file_spec.h"
#include "platform/vcde/store/store_status.h"
#include "platform/vcde/wire/record_operations.h"
#include "platform/vcde/zmi/registry_text.h"
#include "platform/vcde/zmi/zmi_protocol.h"
#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"

namespace vcde::zmi {
namespace {

using enum wire::Operation;
constexpr int32_t kKeepExisting = -1;
constexpr int32_t kOwnerReadOnlyWithoutName = 1;  // access mode: opens without the name may read
using store::kStatusDataBufferTooShort;
using store::kStatusDuplicateKey;
using store::kStatusEndOfFile;
using store::kStatusFileNotFound;
using store::kStatusFileNotOpen;
using store::kStatusKeyNotFound;

constexpr char kDefaultOwner[] = "__NS____";
constexpr size_t kMaxOwnerName = 8;

std::vector<uint8_t> createForm() {
  store::FileSpec spec;
  spec.recordLength = uint16_t(kDatabaseRecordLength);
  spec.pageSize = 4096;
  spec.keyCount = 1;
  store::KeySegment name;
  // Key positions count from 1, so this is the name at offset 0 of the record.
  name.position = 1;
  name.length = uint16_t(kDatabaseNameBytes);
  name.flags = store::kSegmentModifiable | store::kSegmentExtendedType;
  name.extendedType = store::kKeyTypeString;
  spec.segments.push_back(name);
  std::vector<uint8_t> form = spec.serialise();
  // The form is padded with zeros up to the create size and never shortened.
  form.resize(std::max(form.size(), store::FileSpec::kCreateFormBytes), 0);
  return form;
}

// The zero is part of the bytes sent, so an owner name of 8 characters goes out as 9 bytes.
std::vector<uint8_t> terminated(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

}  // namespace

std::string dbNamesDirectory() {
  const char* products = "Software\\Velqor Software\\Products\\";
  std::optional<std::string> level;
  for (const char* product : {"Velqor.SQL NT Server", "Velqor.SQL Workgroup"}) {
    std::string key = std::string(products) + product + "\\InstallInfo";
    if (!registryKeyExists(key)) continue;
    level = readRegistryText(key, "VersionLevel");
    // The first product key that exists decides, even when it has no version level; the second
    // product is then not consulted.
    break;
  }
  // strtol() reads the leading digits, so "12.5" gives 12. Text that starts with no number gives 0
  // and leads to the default folder.
  long version = level ? std::strtol(level->c_str(), nullptr, 10) : 0;
  if (version > 0) {
    std::string key = "Software\\Velqor Software\\Database Names\\Version " + std::to_string(version) + "\\Settings";
    std::optional<std::string> directory = readRegistryText(key, "DBNamesDirectory");
    // Trailing separators are dropped because bind() adds its own, but never below three
    // characters: "D:\names\" becomes "D:\names", while "D:\" stays a root.
    if (directory && !directory->empty()) {
      while (directory->size() > 3 && (directory->back() == '\\' || directory->back() == '/')) directory->pop_back();
      return *directory;
    }
  }
  return kDefaultDbNamesDirectory;
}

std::string systemOwnerName() {
  std::optional<std::string> name =
      readRegistryText("Software\\Velqor Software\\Database Names\\Settings", "SystemOwnerName");
  // A name that is too long is replaced by the default as a whole, not cut to 8 bytes.
  if (!name || name->empty() || name->size() > kMaxOwnerName) return kDefaultOwner;
  return *name;
}

// The calls object is kept by pointer, so it must live until the next bind() or the last use of
// the store. With a file open only that pointer changes, as the cursor still belongs to the old
// path.
void EngineDatabaseNames::bind(RecordCalls& calls) {
  calls_ = &calls;
  if (open_) return;
  path_ = dbNamesDirectory() + "\\dbnames.cfg";
  owner_ = systemOwnerName();
}

// The starting status lets the loop run at least once, and two attempts are the limit. Since
// `work` can run twice, it must start from scratch each time and not rely on a position taken
// earlier.
template <class Work>
uint16_t EngineDatabaseNames::onFile(bool makeIt, Work&& work) {
  uint16_t status = kStatusFileNotOpen;
  for (int attempt = 0; attempt < 2 && status == kStatusFileNotOpen; ++attempt) {
    if (attempt) open_ = false;  // the engine has forgotten the cursor
    if (uint16_t opened = open(makeIt)) return opened;
    status = work();
  }
  return status;
}

uint16_t EngineDatabaseNames::call(uint32_t op, int32_t keyNumber, const std::vector<uint8_t>& data,
                                   const std::string& key, wire::RecordReply* reply) {
  wire::RecordRequest request;
  request.op = op;
  request.keyNumber = keyNumber;
  request.positionBlock = position_;
  request.data = data;
  // The buffer is announced as at least 799 bytes even when no data is sent, because reads return
  // a whole record in it.
  request.dataBufferSize = uint32_t(std::max(data.size(), kDatabaseRecordLength));
  request.key.assign(key.begin(), key.end());
  request.keyLength = uint32_t(request.key.size());
  request.keyBufferSize = 255;
  *reply = calls_->call(request);
  // The block is taken over whatever the status, since the next request has to present the
  // engine's latest cursor state.
  position_ = reply->positionBlock;
  return reply->status;
}

uint16_t EngineDatabaseNames::open(bool makeIt) {
  if (open_) return 0;
  wire::RecordReply reply;
  std::string key = path_ + std::string(1, '\0');
  uint16_t status = call(kOpen, 0, terminated(owner_), key, &reply);
  // Only a missing file leads to make(), which leaves the new file open when it succeeds; other
  // failures are returned as they are.
  if (status == kStatusFileNotFound && makeIt) status = make();
  open_ = status == 0;
  return status;
}

// Creates the file, opens it and sets the owner, in that order, because the owner is set through
// an open cursor.
uint16_t EngineDatabaseNames::make() {
  std::string host;
  std::error_code ignored;
  // A failure to make the folder is ignored here; the create request that follows has its own
  // status.
  if (vqwin::host_path(vqwin::to_utf16(dbNamesDirectory()), host)) std::filesystem::create_directories(host, ignored);
  wire::RecordReply reply;
  std::string key = path_ + std::string(1, '\0');
  if (uint16_t status = call(kCreate, kKeepExisting, createForm(), key, &reply)) return status;
  // A new file has no owner: the first open gets full access and sets it.
  if (uint16_t status = call(kOpen, 0, {}, key, &reply)) return status;
  std::vector<uint8_t> owner = terminated(owner_);
  // The owner name goes out twice, in the data buffer and in the key buffer.
  uint16_t status = call(kSetOwner, kOwnerReadOnlyWithoutName, owner, std::string(owner.begin(), owner.end()), &reply);
  // open() will record the file as not open after a failure, so the cursor is given back here. The
  // status returned is still that of the owner request, not of the close.
  if (status != 0) call(kClose, 0, {}, {}, &reply);
  return status;
}

void EngineDatabaseNames::close() {
  if (!open_) return;
  wire::RecordReply reply;
  call(kClose, 0, {}, {}, &reply);
  open_ = false;
}

// Looks the name up by its blank-padded key, which makes that record the current one for a
// following update or delete. The output is filled only on success.
uint16_t EngineDatabaseNames::seek(const std::string& name, std::vector<uint8_t>* record) {
  wire::RecordReply reply;
  uint16_t status = call(kGetEqual, 0, {}, databaseKey(name), &reply);
  if (status == 0) *record = reply.data;
  return status;
}

uint16_t EngineDatabaseNames::find(const std::string& name, DatabaseEntry* entry) {
  std::vector<uint8_t> record;
  // A lookup does not create the file; a missing file simply means the name does not exist.
  uint16_t status = onFile(false, [&] { return seek(name, &record); });
  if (status == kStatusFileNotFound || status == kStatusKeyNotFound) return kNotExist;
  if (status) return kFail;
  std::optional<DatabaseEntry> found = decodeDatabaseRecord(record);
  if (!found) return kFail;
  *entry = *found;
  return kSuccess;
}

uint16_t EngineDatabaseNames::insert(const DatabaseEntry& entry) {
  wire::RecordReply reply;
  // Insert is the one operation that makes the file when it is missing.
  uint16_t status = onFile(true, [&] { return call(kInsert, 0, encodeDatabaseRecord(entry), {}, &reply); });
  if (status == kStatusDuplicateKey) return kDuplicateName;
  return status ? kFail : kSuccess;
}

uint16_t EngineDatabaseNames::replace(const std::string& oldName, const DatabaseEntry& entry) {
  wire::RecordReply reply;
  // The seek belongs inside the work: after a reopen the cursor has no current record, so a retry
  // must find it again before the update.
  uint16_t status = onFile(false, [&] {
    std::vector<uint8_t> record;
    uint16_t found = seek(oldName, &record);
    return found ? found : call(kUpdate, 0, encodeDatabaseRecord(entry), {}, &reply);
  });
  if (status == kStatusFileNotFound || status == kStatusKeyNotFound) return kNotExist;
  // Renaming an entry to a name that another record holds ends here, through the unique key.
  if (status == kStatusDuplicateKey) return kDuplicateName;
  return status ? kFail : kSuccess;
}

uint16_t EngineDatabaseNames::erase(const std::string& name) {
  wire::RecordReply reply;
  // As in replace(), seek and delete are repeated together, so that a retry deletes the record
  // just found.
  uint16_t status = onFile(false, [&] {
    std::vector<uint8_t> record;
    uint16_t found = seek(name, &record);
    return found ? found : call(kDelete, 0, {}, {}, &reply);
  });
  if (status == kStatusFileNotFound || status == kStatusKeyNotFound) return kNotExist;
  return status ? kFail : kSuccess;
}

uint16_t EngineDatabaseNames::list(std::vector<std::string>* names) {
  wire::RecordReply reply;
  uint16_t status = onFile(false, [&] {
    // Cleared inside the work, so that a second attempt does not list names twice.
    names->clear();
    uint16_t s = call(kGetFirst, 0, {}, {}, &reply);
    // A record reported as too long for the buffer is still handed to the decoder, which needs the
    // first 799 bytes and refuses fewer.
    for (; s == 0 || s == kStatusDataBufferTooShort; s = call(kGetNext, 0, {}, {}, &reply)) {
      std::optional<DatabaseEntry> entry = decodeDatabaseRecord(reply.data);
      // One damaged record fails the whole list instead of being left out.
      if (!entry) return kFail;
      names->push_back(entry->name);
    }
    // End of file is the normal end of the walk, and also the first answer from a file with no
    // records.
    return s == kStatusEndOfFile ? kSuccess : s;
  });
  if (status == kStatusFileNotFound) return kSuccess;
  return status ? kFail : kSuccess;
}

}  // namespace vcde::zmi
