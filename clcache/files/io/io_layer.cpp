/*
 * Creates and removes what the engine's file I/O shares, and manages the I/O object of each open
 * file. IoStart stores the options and makes the layer's mutexes; IoSystemStart adds the global
 * mutex, the write gate, the computer name and the cluster mode. IoObjectOpen later reads the
 * stored options, and makes the request pool when the first file needs it. DriveKind relies on the
 * computer name, so it needs IoSystemStart to have run. Objects must be closed before IoStop,
 * because closing returns their pending requests to the pool.
 */
#include "clcache/files/io/io_layer.h"

#include <algorithm>

#include "clcache/files/io/wide_names.h"
#include "clcache/support/engine_helpers.h"
#include "clcache/support/messages/memory_tags.h"
#include "clcache/support/pools/pool_api.h"
#include "clcache/support/utf8_tools.h"
#include "core/vq_sync.h"

namespace clcache::io {
namespace {

// Makes a core mutex once; false when it cannot be made.
bool makeMutex(const char* name, uint32_t flags, VQHANDLE* mutex) {
  // An existing mutex is kept, so a repeated start does not replace one that may be in use.
  if (*mutex) return true;
  VQHANDLE made = nullptr;
  if (VQMutexCreate(name, flags, &made) < 0) return false;
  *mutex = made;
  return true;
}

// Resetting the handle to null lets a stop run again, as the destructor does after an explicit
// stop.
void destroyMutex(VQHANDLE* mutex) {
  if (*mutex) VQMutexDestroy(*mutex);
  *mutex = nullptr;
}

constexpr uint32_t kClusterNodeUp = 19;

}  // namespace

IoLayer::IoLayer(IoPlatform& platform, VcdeMemoryTags* tags) : platform_(platform), tags_(tags) {}

IoLayer::~IoLayer() {
  IoSystemStop();
  IoStop();
}

uint16_t IoLayer::IoStart(uint32_t flags, uint32_t value) {
  flags_ = flags;
  value_ = value;
  if (tags_) {
    coalesceTag_ = tags_->registerTag("Coalesce Buffers");
    requestTag_ = tags_->registerTag("IOREQ");
  }
  // If the first mutex fails the second is not tried; IoStop then removes whichever of them was
  // made.
  if (!makeMutex("vcde/xsystem io system mutex", 1, &layerMutex_) ||
      !makeMutex("VCDE::driveInfoMutex", 0, &driveInfoMutex_)) {
    IoStop();
    return kIoNoMemory;
  }
  return 0;
}

uint16_t IoLayer::IoSystemStart(bool detectCluster) {
  if (!makeMutex("VCDE::xSysGlobalMutex", 0, &globalMutex_)) return kIoNoMemory;
  if (!writeGate_ && VQGateCreate("VCDE::xSysWriteGate", 0, &writeGate_) < 0) {
    // Must be null before IoSystemStop, which would otherwise try to destroy a gate that was never
    // made.
    writeGate_ = nullptr;
    IoSystemStop();
    return kIoNoMemory;
  }
  // Emptied first so that an unreadable computer name leaves empty names, not those of an earlier
  // start.
  nameWide_.clear();
  nameUtf8_.clear();
  nameDefault_.clear();
  if (platform_.computerName(&nameWide_)) {
    // Cut to 15 UTF-16 units, which take at most 45 bytes in UTF-8.
    nameWide_.resize(std::min<size_t>(nameWide_.size(), 15));
    nameUtf8_ = narrowName(nameWide_, 63);
    nameDefault_ = narrowName(nameWide_, 15);
  }
  clusterMode_ = 0;
  // The edition is asked for only on a node that is up. Type 3 with major version 6 then turns
  // cluster mode on; type 1 with version 10 and type 3 with version 5 leave it off.
  if (detectCluster && platform_.clusterNodeState() == kClusterNodeUp) {
    uint8_t productType = 0;
    uint32_t major = 0;
    platform_.systemEdition(&productType, &major);
    clusterMode_ = (productType == 2 || productType == 3) && major >= 6 ? 1 : 0;
  }
  return 0;
}

void IoLayer::IoStop() {
  PoolDestroy(requestPool_);
  requestPool_ = nullptr;
  if (tags_) {
    tags_->clear(coalesceTag_);
    tags_->clear(requestTag_);
  }
  destroyMutex(&driveInfoMutex_);
  destroyMutex(&layerMutex_);
}

void IoLayer::IoSystemStop() {
  destroyMutex(&globalMutex_);
  if (writeGate_) VQGateDestroy(writeGate_);
  writeGate_ = nullptr;
}

bool IoLayer::makeRequestPool() {
  // The pool is checked under the layer mutex, so two threads opening their first files cannot
  // both create one. After a failure it stays null and the next open tries again.
  VcdeMutexHold held(layerMutex_);
  if (requestPool_) return true;
  CVQPool* pool = nullptr;
  if (PoolCreate(1, kIoRequestBytes, "VCDE::hIoReqPool", &pool) != 0) return false;
  requestPool_ = pool;
  return true;
}

uint16_t IoLayer::IoObjectOpen(VcdeIoObject& object, void* file) {
  // Overwrites whatever the object held without releasing it, so the object must be new or already
  // closed.
  object = VcdeIoObject{};
  object.file = file;
  if ((flags_ & (kIoRequestPool | kIoEventPerFile)) && !makeRequestPool()) return kIoNoMemory;
  if (flags_ & kIoEventPerFile) {
    object.event = platform_.createEvent();
    // Nothing needs undoing here: the position mutex is not made yet. When that mutex fails below,
    // IoObjectClose has to give the event back.
    if (!object.event) return kIoNoEvent;
  }
  if (!makeMutex("VCDE::IoObject position mutex", 0, &object.positionMutex)) {
    IoObjectClose(object);
    return kIoNoMemory;
  }
  object.open = 1;
  return 0;
}

uint16_t IoLayer::IoObjectClose(VcdeIoObject& object) {
  uint16_t status = 0;
  // A failed event close is reported but does not stop the cleanup, and the event is forgotten
  // either way. The file handle itself stays open and remains the caller's to close.
  if (object.event && !platform_.closeEvent(object.event)) status = kIoNoEvent;
  object.event = nullptr;
  for (void* request : object.pending) PoolFree(requestPool_, request);
  object.pending.clear();
  destroyMutex(&object.positionMutex);
  object.open = 0;
  return status;
}

uint16_t IoLayer::FileLength(VcdeIoObject* object, uint64_t* length) {
  *length = 0;
  if (!object || !object->file) return kIoNoFile;
  // Needs an object that IoObjectOpen has set up, since the end of the file is asked for under its
  // position mutex.
  VcdeMutexHold held(object->positionMutex);
  bool invalidHandle = false;
  if (platform_.fileEnd(object->file, length, &invalidHandle)) return 0;
  return invalidHandle ? kIoNoFile : kIoFailed;
}

int IoLayer::DriveKind(const std::u16string& path) {
  if (isDriveForm(path) || (path.size() == 1 && isLetter(path[0]))) {
    return platform_.isRemoteDrive(path[0]) ? kDriveRemote : kDriveLocal;
  }
  // Only the name read by IoSystemStart counts as local here; a path that has neither drive nor
  // UNC form falls through to local.
  if (isUncForm(path)) return sameNoCase(uncServer(path), nameWide_) ? kDriveLocal : kDriveRemote;
  return kDriveLocal;
}

int IoLayer::ComputerNameUtf8(char* buffer, uint32_t size) const {
  if (!buffer || size == 0) return 1;
  size_t fits = 0;
  while (fits < nameUtf8_.size()) {
    // At least one byte is taken per step, so a sequence length of 0 cannot stall the loop. The
    // extra 1 below is room for the terminator: with size 6, a 2-byte letter followed by COLE
    // stops at 5 bytes, before the E.
    size_t length = std::max<size_t>(1, Utf8SequenceLength(uint8_t(nameUtf8_[fits])));
    if (fits + length + 1 > size) break;
    fits += length;
  }
  nameUtf8_.copy(buffer, fits);
  buffer[fits] = 0;
  return fits < nameUtf8_.size() ? 1 : 0;
}

FILE* IoLayer::OpenByUtf8Name(const char* name, const char* mode) {
  std::u16string wideName;
  std::u16string wideMode;
  // A name or mode that cannot be widened fails here, before the platform is asked.
  if (!name || !mode || !widen(name, &wideName) || !widen(mode, &wideMode)) return nullptr;
  return platform_.openFile(wideName, wideMode);
}

int IoLayer::StatByUtf8Name(const char* name, struct stat* info) {
  std::u16string wideName;
  if (!name || !widen(name, &wideName)) return -1;
  return platform_.statFile(wideName, info);
}

}  // namespace clcache::io
