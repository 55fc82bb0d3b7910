// The engine's file I/O layer: the canonical local path of a client's file name (the
// name under which the active file list knows the file), each open file's I/O object,
// the length of a file, local and remote drives, and opening or examining files by
// UTF-8 name. Everything the system answers comes through an IoPlatform.
//
// IoStart/IoSystemStart and the stops run once, at engine start and stop, on one
// thread; the other calls may come from any request thread (the drive information is
// read under its mutex; an I/O object is its file's, used under the file's mutex).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "clcache/files/io/io_platform.h"
#include "core/vq_core.h"

class CVQPool;
class VcdeMemoryTags;

// The I/O object of one open file.
struct VcdeIoObject {
  void* file = nullptr;  // the file's handle
  uint32_t requestLimit = 0;
  uint32_t open = 0;
  void* event = nullptr;             // only with option bit 1
  std::vector<void*> pending;        // queued I/O requests, blocks of the request pool
  VQHANDLE positionMutex = nullptr;  // serialises moves of the file position
  uint32_t reads = 0;
  uint32_t writes = 0;
  uint8_t requestState[28] = {};
};

namespace clcache::io {

// Statuses of the layer.
inline constexpr uint16_t kIoBadName = 11;
inline constexpr uint16_t kIoNoFile = 3;
inline constexpr uint16_t kIoFailed = 94;
inline constexpr uint16_t kIoNoMemory = 101;
inline constexpr uint16_t kIoNoEvent = 109;

// Start-up options: bit 0 or 1 asks for the request pool, bit 1 also for an event per
// file. The engine passes 4: neither.
inline constexpr uint32_t kIoRequestPool = 0x1;
inline constexpr uint32_t kIoEventPerFile = 0x2;
inline constexpr uint32_t kIoRequestBytes = 72;

inline constexpr uint32_t kIoPathBytes = 260;

// Drive kinds of DriveKind.
inline constexpr int kDriveLocal = 1;
inline constexpr int kDriveRemote = 2;

class IoLayer {
 public:
  // `tags` (may be null) receives the layer's memory categories.
  explicit IoLayer(IoPlatform& platform, VcdeMemoryTags* tags = nullptr);
  ~IoLayer();
  IoLayer(const IoLayer&) = delete;
  IoLayer& operator=(const IoLayer&) = delete;

  // Categories, the layer mutex and the drive-information mutex. 0, or 101 when a
  // mutex cannot be made.
  uint16_t IoStart(uint32_t flags, uint32_t value);
  // The global mutex and the write gate, this computer's name and, when asked, the
  // cluster mode. 0, or 101.
  uint16_t IoSystemStart(bool detectCluster);
  void IoStop();
  void IoSystemStop();

  uint16_t IoObjectOpen(VcdeIoObject& object, void* file);
  uint16_t IoObjectClose(VcdeIoObject& object);
  void IoSetRequestLimit(VcdeIoObject& object, uint32_t limit) { object.requestLimit = limit; }
  // 0 and the length; 3 for no object or a handle that is not a file's; 94 otherwise.
  uint16_t FileLength(VcdeIoObject* object, uint64_t* length);

  int DriveKind(const std::u16string& path);
  // 1 when the name was cut (before the last character that would not fit whole) or
  // there is no buffer.
  int ComputerNameUtf8(char* buffer, uint32_t size) const;
  // 0 with the canonical path in `out` (260 bytes), or 11.
  uint16_t MapToLocalPath(const char* name, char* out);

  FILE* OpenByUtf8Name(const char* name, const char* mode);
  int StatByUtf8Name(const char* name, struct stat* info);

  // What the starts made, for the engine's diagnostics.
  bool hasRequestPool() const { return requestPool_ != nullptr; }
  bool clusterMode() const { return clusterMode_ != 0; }
  const std::string& computerNameUtf8() const { return nameUtf8_; }

 private:
  bool makeRequestPool();
  bool fileServerName(std::u16string* name);
  bool volumePath(const std::u16string& volume, std::u16string* path);
  bool sharePath(const std::u16string& share, std::u16string* path);
  bool resolveName(std::u16string& name);
  bool expandShortNames(std::u16string& path);

  IoPlatform& platform_;
  VcdeMemoryTags* tags_;
  uint32_t flags_ = 0;
  uint32_t value_ = 0;
  uint32_t coalesceTag_ = 0;
  uint32_t requestTag_ = 0;
  CVQPool* requestPool_ = nullptr;
  VQHANDLE layerMutex_ = nullptr;
  VQHANDLE driveInfoMutex_ = nullptr;
  VQHANDLE globalMutex_ = nullptr;
  VQHANDLE writeGate_ = nullptr;
  std::u16string nameWide_;
  std::string nameDefault_;
  std::string nameUtf8_;
  uint16_t clusterMode_ = 0;
  enum class FileServer { kNotAsked, kPresent, kAbsent } fileServer_ = FileServer::kNotAsked;
};

}  // namespace clcache::io
