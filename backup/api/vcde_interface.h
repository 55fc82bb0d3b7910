// VcdeInterface: the binding to the engine's client interface library. It loads the
// library on the first request, binds the library's seven entries, forwards each
// record-manager request to `vcdeID`, counts the requests in flight and unloads the
// library again after a successful engine stop (operation 25) once the engine reports
// that nothing of this process is left to serve.
//
// The binding owns the library handle. Thread-safe: a mutex guards the load state,
// the entry table and the in-flight count; it is held while the library loads, so
// concurrent first requests load it once and the others wait. Calls into the library
// (`vcdeID`, `VcdeidAdmin`) and the reporting of a load failure (product log, message
// box) run outside it. `call` blocks until the engine answers. Nothing here throws on
// its own; every failure is a status.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "backup/api/vcde_flavour.h"
#include "core/vq_core.h"

class VcdeInterface {
 public:
  // Statuses of the binding itself.
  static constexpr uint16_t kStatusNotLoaded = 8020;
  static constexpr uint16_t kStatusNoEntry = 8005;

  // The operation after which the library may be unloaded.
  static constexpr uint32_t kStopOperation = 25;

  // How the library is opened, searched and closed; the default opens it from the
  // installation's "bin" folder.
  struct LibraryCalls {
    VQRESULT (*open)(const char16_t* name, VQHANDLE* library);
    VQRESULT (*getSymbol)(VQHANDLE library, const char16_t* name, void** address);
    VQRESULT (*close)(VQHANDLE library);
  };
  static const LibraryCalls kInstalledLibrary;

  explicit VcdeInterface(const VcdeFlavour& flavour = kVcdeFlavourX64,
                         const LibraryCalls& library = kInstalledLibrary);
  // Closes the library when it is still loaded.
  ~VcdeInterface();
  VcdeInterface(const VcdeInterface&) = delete;
  VcdeInterface& operator=(const VcdeInterface&) = delete;

  // The binding of this module (each module that links the binding has its own).
  static VcdeInterface& process();
  // A module's end, when no request of it runs: closes the library and frees the
  // binding; a later process() makes a new one.
  static void endProcess();

  // The record-manager request, its ten arguments passed through unchanged. The
  // engine's 16-bit status, or kStatusNotLoaded (the library did not load; reported)
  // or kStatusNoEntry (the library has no `vcdeID`).
  uint16_t call(uint32_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                uint32_t dataBufferSize, void* keyBuffer, uint32_t* keyLength, uint32_t keyBufferSize,
                int32_t keyNumber, void* clientRecord);

  // Whether the library is loaded and its table bound.
  bool isLoaded() const;

 private:
  using RecordCall = uint16_t (*)(uint32_t, void*, void*, uint32_t*, uint32_t, void*, uint32_t*, uint32_t, int32_t,
                                  void*);
  using AdminCall = uint16_t (*)(int32_t, int32_t, int32_t, uint32_t*, uint32_t*);

  // One row of the entry table; `id` 7 is the end row.
  struct Entry {
    uint32_t kind;  // 1 an entry, 255 the end row
    const char16_t* name;
    const char16_t* decoratedName;
    uint16_t id;
    void* entry;  // bound address; null until bound and after unloading
  };
  static constexpr uint32_t kEntryRow = 1;
  static constexpr uint32_t kEndRow = 255;
  static constexpr uint16_t kEndId = 7;
  static constexpr uint16_t kRecordCallId = 0;
  static constexpr uint16_t kAdminCallId = 6;

  // Takes a request in, loading the library first when needed: 0 with the bound
  // `vcdeID` (null when missing) in `*recordCall`, or the load failure's status.
  uint16_t enter(RecordCall* recordCall);
  // Takes a request out.
  void leave();
  // The rest of a successful operation 25, for a request still in flight: asks
  // `VcdeidAdmin` how much is left and unloads when nothing is.
  void stopped();
  uint16_t load();  // under m_lock
  void unload();    // under m_lock
  // Loaded and the table bound: exactly while a handle is held. Under m_lock.
  bool loaded() const { return m_handle != VQ_NO_HANDLE; }
  static void reportLoadError(const char* text, int32_t level);

  const VcdeFlavour m_flavour;
  const LibraryCalls m_library;
  mutable std::mutex m_lock;
  VQHANDLE m_handle = VQ_NO_HANDLE;         // guarded by m_lock; set while loaded
  std::array<Entry, kEndId + 1> m_table;    // guarded by m_lock
  int32_t inFlightCount = 0;                // guarded by m_lock
  // Moves on every request taken in and every load and unload, so that an answer of
  // `VcdeidAdmin` asked outside the lock is acted on only while it still holds.
  uint64_t m_generation = 0;                // guarded by m_lock
};
