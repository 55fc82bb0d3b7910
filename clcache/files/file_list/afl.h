// The active file list: every open-file record of the engine, on a doubly linked list
// and in a hash by file name, made on a file's first open and removed by whichever
// path brings the last of its three counters (PageCount, ActiveAflFlag,
// PageInvalActive) to 0. It also holds the handle pools of the records and cursors.
//
// The file-list mutex and a file's mutex are never held together: paths release the
// list mutex before they take a file's mutex and retake it after, keeping the record
// alive meanwhile by one of its counters. The counters change with atomics outside any
// mutex; the removal test repeats under the list mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "clcache/files/open_file.h"
#include "core/vq_core.h"

class CVQHandlePool;
class VcdeClients;
class VcdeLockTable;
class VcdeMemoryTags;
struct VcdePageMaps;
struct VcdeRequestFrame;
namespace clcache::io {
class IoLayer;
}
namespace clcache::server {
class ServerPort;
}

// Statuses of the list.
inline constexpr uint16_t kAflNoFileHandle = 86;
inline constexpr uint16_t kAflNoCursorHandle = 87;
inline constexpr uint16_t kAflNoClientFile = 100;
inline constexpr uint16_t kAflNoMemory = 101;

inline constexpr uint32_t kAflBuckets = 16381;  // the largest prime below 16,385

struct VcdeFileListOptions {
  uint32_t fileHandleLimit = 0xFFFF;  // file handles run from 1 to the limit - 1
  uint32_t backgroundRecords = 1;
  uint32_t bypassThreshold = 20;      // setting 1440
};

// Faults the tests make.
struct VcdeFileListFaults {
  std::atomic<bool> failMutex{false};  // a file's mutex cannot be made
};

class VcdeFileList {
 public:
  // Neither `clients` nor `locks` is owned.
  VcdeFileList(VcdeClients& clients, VcdeLockTable& locks, VcdeFileListOptions options = {});
  // Engine stop: the records left are removed.
  ~VcdeFileList();
  VcdeFileList(const VcdeFileList&) = delete;
  VcdeFileList& operator=(const VcdeFileList&) = delete;

  bool ready() const;
  void lock();
  void unlock();

  VcdeClients& clients;
  VcdeLockTable& locks;
  VcdeMemoryTags* tags;
  const VcdeFileListOptions options;
  // Memory categories.
  uint32_t fileTag, cursorTag, clientFileTag, smallRecordTag, segmentTag, decompressionTag;
  uint32_t ownedTags[5];
  // Seams the open and the close reach; set by the engine (tests set their fakes).
  clcache::server::ServerPort* port = nullptr;
  clcache::io::IoLayer* io = nullptr;
  VcdePageMaps* pageMaps = nullptr;

  CVQHandlePool* filePool = nullptr;
  CVQHandlePool* cursorPool = nullptr;      // 16-bit handles
  CVQHandlePool* wideCursorPool = nullptr;  // handles above 0xFFFF
  std::mutex cursorMutex;  // the cursor pools and the cursors' references
  VQHANDLE listMutex = VQ_NO_HANDLE;  // "vcde::FileList.Mutex"

  // Under listMutex.
  VcdeOpenFile* head = nullptr;
  VcdeOpenFile* tail = nullptr;
  uint32_t count = 0;
  std::vector<VcdeOpenFile*> buckets;

  std::atomic<uint32_t> localOpens{0};  // cursors open on files not served by a session
  VcdeFileListFaults faults;
};

// h = ((h + c) x (h + c)) >> 4 over every byte but the backslash; the bucket is h
// modulo the buckets.
uint32_t AflNameHashValue(const char* name);
inline uint32_t AflNameHash(const char* name) { return AflNameHashValue(name) % kAflBuckets; }

// The file's mutex name: "vcde::afl <base name> [<handle>]" with the text after the
// last backslash, cut to 63 bytes before a character that would not fit whole.
std::string AflMutexName(const char* name, uint32_t handle);

void AflLock(VcdeOpenFile& file);
void AflUnlock(VcdeOpenFile& file);
// The per-open state's start values, before an open fills it.
void AflReset(VcdeFileList& list, VcdeOpenFile& file);

// A request from a server session (its server-open flag set) names the file by the
// frame's server value (the server) and its second server handle (the server's file
// identifier); others by name. The caller holds the list mutex.
VcdeOpenFile* AflFind(VcdeFileList& list, VcdeRequestFrame& frame, const char* name, uint32_t* bucket);
// The record with its PageInvalActive raised, or null.
VcdeOpenFile* AflFindByServer(VcdeFileList& list, uint32_t server, uint32_t serverFileId);
// 0, 86 or 101. The caller holds the list mutex.
uint16_t AflCreate(VcdeFileList& list, VcdeRequestFrame& frame, const char* name, VcdeOpenFile** out,
                   uint32_t bucket);
// Takes the record off the list and frees it. The list mutex is held. While clients
// are connected a record still counted by a page or a user is reported and kept (the
// path that lowers its last counter removes it).
void AflRemove(VcdeFileList& list, VcdeOpenFile* file);
// The removal rule: under the list mutex, a record with all three counters at 0 goes.
void AflRemoveIfUnused(VcdeFileList& list, VcdeOpenFile* file);
// One cached page of the file is gone: PageCount falls, and the rule runs when it
// reached 0.
void AflReleasePage(VcdeFileList& list, VcdeOpenFile* file);
// Raises the generation of every file of `server`, so that each cached page of them
// is stale, and drops their loaded control records.
void AflInvalidateServer(VcdeFileList& list, VcdeRequestFrame& frame, uint32_t server);
