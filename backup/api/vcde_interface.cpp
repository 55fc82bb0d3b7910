#include "backup/api/vcde_interface.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "backup/api/install_dir.h"
#include "backup/api/vlqr_log.h"
#include "core/vq_library.h"
#include "platform/win32/environment.h"
#include "platform/win32/message_box.h"
#include "platform/win32/win_types.h"

namespace {

// VcdeidAdmin's question "how many client sessions of this process are still open".
constexpr int32_t kAdminOpenSessions = 2;
// The length word the question passes with its answer word.
constexpr uint32_t kAdminAnswerLength = 8;

// Product log level "information".
constexpr int32_t kLevelInformation = 1;

}  // namespace

const VcdeInterface::LibraryCalls VcdeInterface::kInstalledLibrary{&InstallDirLibOpen, &VQLibGetSymbol,
                                                                   &VQLibClose};

VcdeInterface::VcdeInterface(const VcdeFlavour& flavour, const LibraryCalls& library)
    : m_flavour(flavour),
      m_library(library),
      m_table{{
          {kEntryRow, u"vcdeID", u"_vcdeID@40", 0, nullptr},
          {kEntryRow, u"DBUGetInfo", u"_DBUGetInfo@28", 1, nullptr},
          {kEntryRow, u"DBUSetInfo", u"_DBUSetInfo@20", 2, nullptr},
          {kEntryRow, u"DBUStop", u"_DBUStop@4", 3, nullptr},
          {kEntryRow, u"DBUGetVersion", u"_DBUGetVersion@20", 4, nullptr},
          {kEntryRow, u"HcmCtrl", u"_HcmCtrl@12", 5, nullptr},
          {kEntryRow, u"VcdeidAdmin", u"_VcdeidAdmin@20", 6, nullptr},
          {kEndRow, u"", u"", kEndId, nullptr},
      }} {}

VcdeInterface::~VcdeInterface() {
  std::lock_guard<std::mutex> guard(m_lock);
  unload();
}

namespace {

// The module's binding: made by its first request, never destroyed by the process's
// exit (requests of other threads may still be leaving then), freed only by a module's
// end (endProcess).
std::mutex processGuard;
std::atomic<VcdeInterface*> processBinding{nullptr};

}  // namespace

VcdeInterface& VcdeInterface::process() {
  if (VcdeInterface* binding = processBinding.load(std::memory_order_acquire)) return *binding;
  std::lock_guard<std::mutex> guard(processGuard);
  if (!processBinding.load(std::memory_order_relaxed)) processBinding.store(new VcdeInterface(), std::memory_order_release);
  return *processBinding.load(std::memory_order_relaxed);
}

void VcdeInterface::endProcess() {
  std::lock_guard<std::mutex> guard(processGuard);
  delete processBinding.exchange(nullptr, std::memory_order_acq_rel);
}

bool VcdeInterface::isLoaded() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return loaded();
}

uint16_t VcdeInterface::call(uint32_t operation, void* positionBlock, void* dataBuffer, uint32_t* dataLength,
                             uint32_t dataBufferSize, void* keyBuffer, uint32_t* keyLength, uint32_t keyBufferSize,
                             int32_t keyNumber, void* clientRecord) {
  RecordCall recordCall = nullptr;
  if (uint16_t status = enter(&recordCall)) return status;
  if (!recordCall) {
    leave();
    return kStatusNoEntry;
  }
  uint16_t status;
  try {
    status = recordCall(operation, positionBlock, dataBuffer, dataLength, dataBufferSize, keyBuffer, keyLength,
                        keyBufferSize, keyNumber, clientRecord);
    if (status == 0 && operation == kStopOperation) {
      stopped();
      return 0;
    }
  } catch (...) {
    // Only a misbehaving library throws through its C entry; keep the count right.
    leave();
    throw;
  }
  leave();
  return status;
}

uint16_t VcdeInterface::enter(RecordCall* recordCall) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (loaded() || load() == 0) {
      ++inFlightCount;
      ++m_generation;
      *recordCall = reinterpret_cast<RecordCall>(m_table[kRecordCallId].entry);
      return 0;
    }
  }
  // Reported outside the lock: the log's file I/O and a message box must not hold up
  // the requests of other threads.
  char text[64];
  std::snprintf(text, sizeof text, "%s: Returning Status: %ld", "VCDEIfc", static_cast<long>(kStatusNotLoaded));
  reportLoadError(text, kLevelInformation);
  return kStatusNotLoaded;
}

void VcdeInterface::leave() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (inFlightCount > 0) --inFlightCount;
}

void VcdeInterface::stopped() {
  AdminCall admin;
  uint64_t generation;
  bool alone;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    admin = reinterpret_cast<AdminCall>(m_table[kAdminCallId].entry);
    generation = m_generation;
    alone = inFlightCount == 1;
  }
  // Asked outside the lock, while this request still counts in flight, so the library
  // stays loaded under the call.
  uint32_t answer = 0;
  uint32_t answerLength = kAdminAnswerLength;
  bool nothingLeft = admin && admin(kAdminOpenSessions, 0, 0, &answer, &answerLength) == 0 && answer == 0;
  std::lock_guard<std::mutex> guard(m_lock);
  if (inFlightCount > 0) --inFlightCount;
  // The answer holds only if no other request was in flight when it was asked and
  // none has come in (nor a load or unload happened) since; then none is in flight now.
  if (nothingLeft && alone && generation == m_generation) unload();
}

uint16_t VcdeInterface::load() {
  VQHANDLE handle = VQ_NO_HANDLE;
  if (m_library.open(m_flavour.libraryName, &handle) < 0 || handle == VQ_NO_HANDLE) return kStatusNotLoaded;
  for (Entry* row = m_table.data(); row->id != kEndId; ++row) {
    const char16_t* name = m_flavour.decoratedNames && row->decoratedName[0] ? row->decoratedName : row->name;
    // A name that is not there leaves the row null.
    m_library.getSymbol(handle, name, &row->entry);
  }
  m_handle = handle;
  ++m_generation;
  return 0;
}

void VcdeInterface::unload() {
  if (!loaded()) return;
  m_library.close(m_handle);
  m_handle = VQ_NO_HANDLE;
  for (Entry* row = m_table.data(); row->id != kEndId; ++row) row->entry = nullptr;
  ++m_generation;
}

void VcdeInterface::reportLoadError(const char* text, int32_t level) {
  try {
    VlqrLogHandle* log = nullptr;
    if (VlqrLogOpen(&log, nullptr, u"VCIF", nullptr) == 0) {
      VlqrLogWrite(log, level, text);
      VlqrLogClose(&log);
    }
    // Any value, also an empty one, asks for the box.
    char16_t value[1];
    SetLastError(ERROR_SUCCESS);
    if (GetEnvironmentVariableW(u"VLQR_DISP_LOAD_ERRS", value, 1) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
      std::u16string wide(text, text + std::strlen(text));
      MessageBoxW(nullptr, wide.c_str(), u"VCIF", MB_OK | MB_TASKMODAL);
    }
  } catch (...) {
    // Reporting is best effort; the request already fails with its status.
  }
}
