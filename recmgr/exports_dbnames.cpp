// The database-names exports: adding and dropping go through the management
// interface, the rest through a CDbnames made for the call. All but the four constant
// ones hold the process mutex for their whole run; their answers are database-names
// statuses (dbnames_status.h), or the interface's own for add and drop.
#include <cstring>

#include "platform/vcde/zmi/zmi_api.h"
#include "recmgr/dbnames.h"
#include "recmgr/dbnames_status.h"
#include "recmgr/dif_semaphore.h"
#include "recmgr/export_barrier.h"
#include "recmgr/rova_api.h"
#include "recmgr/server_locations.h"
#include "recmgr/status_codes.h"

namespace {

constexpr int32_t kLocalEngine = -1;
constexpr uint32_t kCreateFlags = 4;
constexpr uint8_t kDropFlag = 0;

// The body under the barrier, whose failure (only a lack of memory can throw) is 101.
template <class Body>
int32_t guarded(Body&& body) {
  return RecmgrExportBarrier(body, kDbnamesNoMemory);
}

// A copy of at most `length` characters of `text`, terminated.
RecmgrBuffer copyText(const char* text, uintptr_t length) {
  // Stops at the length or at the first zero, whichever comes first, so the text needs no
  // terminator within its length. For "abc" a length of 2 gives n = 2 and a 3-byte copy "ab"; a
  // length of 10 gives n = 3 and the whole text.
  size_t n = strnlen(text, length);
  RecmgrBuffer copy = RecmgrMakeBuffer(n + 1);
  std::memcpy(copy.get(), text, n);
  copy[n] = 0;
  return copy;
}

// Runs `operation` on the registry opened for the caller, or answers `openFailed`
// with the open's failure.
template <class Operation, class OpenFailed>
int32_t onRegistry(const char* user, const char* password, Operation&& operation, OpenFailed&& openFailed) {
  // Declared before the registry, and locals are destroyed in reverse order, so the registry is
  // gone before the mutex is let go. Swapping the two lines would run its destructor without the
  // mutex.
  DifSemaphoreHold hold;
  CDbnames registry(user, password);
  // A non-zero status ends the call through openFailed, and operation never sees a registry that
  // did not open. Each caller chooses its own answer for that case.
  if (int32_t status = registry.Open("", kEngineTypeAsk)) return openFailed(status);
  return operation(registry);
}

}  // namespace

RECMGR_API int32_t SQLAddDatabaseName2(const char* name, const void*, uintptr_t dictionaryLength,
                                       const char* dictionary, uintptr_t dataLength, const char* data, uintptr_t,
                                       const char*, const char*) {
  // The checks stand ahead of the copies, which read through these pointers. The unnamed
  // parameters are ignored, so null is accepted there.
  if (!name || !dictionary || !data) return kDbnamesOtherFailure;
  return guarded([&]() -> int32_t {
    char prepared[kDbnamesNameBytes + 1];
    DbnamesPrepareName(name, prepared);
    RecmgrBuffer dictionaryCopy = copyText(dictionary, dictionaryLength);
    RecmgrBuffer dataCopy = copyText(data, dataLength);
    // The copy is the function's own memory, so it can be edited below while the caller's text
    // stays const.
    char* dataText = reinterpret_cast<char*>(dataCopy.get());
    // One closing semicolon is cut off: "a=1;" has n = 4, and index 3 becomes the terminator,
    // leaving "a=1". Only one goes, so "a;;" becomes "a;". The n > 0 test keeps n - 1 from
    // wrapping round on an empty text.
    if (size_t n = std::strlen(dataText); n > 0 && dataText[n - 1] == ';') dataText[n - 1] = '\0';
    // Taken once the name and both copies are ready, so other callers do not wait for that work.
    // It is held until the interface has answered.
    DifSemaphoreHold hold;
    return VlCreateDatabase(kLocalEngine, prepared, reinterpret_cast<char*>(dictionaryCopy.get()), dataText,
                            kCreateFlags);
  });
}

RECMGR_API int32_t SQLAddDatabaseName(const char* name, const void* unused, uintptr_t dictionaryLength,
                                      const char* dictionary, uintptr_t dataLength, const char* data) {
  // Goes through the longer form with length 0 and empty texts in the three places that form
  // ignores, so both add in the same way.
  return SQLAddDatabaseName2(name, unused, dictionaryLength, dictionary, dataLength, data, 0, "", "");
}

RECMGR_API int32_t SQLDropDatabaseName2(const char* name, uintptr_t, const char*, const char*) {
  if (!name) return kDbnamesOtherFailure;
  return guarded([&]() -> int32_t {
    char prepared[kDbnamesNameBytes + 1];
    DbnamesPrepareName(name, prepared);
    // As in adding, the name is prepared first and the mutex covers just the call on the
    // interface. The name must pass through the same DbnamesPrepareName in both, or a drop could
    // look for a different spelling from the one added.
    DifSemaphoreHold hold;
    return VlDropDatabase(kLocalEngine, prepared, kDropFlag);
  });
}

RECMGR_API int32_t SQLDropDatabaseName(const char* name) { return SQLDropDatabaseName2(name, 0, "", ""); }

RECMGR_API int32_t SQLGetCountDatabaseNames2(uintptr_t* count, const char* user, const char* password) {
  if (!count) return kDbnamesOtherFailure;
  return guarded([&]() -> int32_t {
    // The open's status is compared with the mapped form of kEngineFileNotFound, not with the raw
    // engine code. Any other open failure is translated by DbnamesStatus and leaves *count
    // untouched.
    return onRegistry(
        user, password, [&](CDbnames& registry) { return DbnamesStatus(registry.Count(count)); },
        [&](int32_t status) {
          // No registry file yet: no names.
          if (status != RecmgrMapStatus(kEngineFileNotFound)) return DbnamesStatus(status);
          *count = 0;
          return 0;
        });
  });
}

RECMGR_API int32_t SQLGetCountDatabaseNames(uintptr_t* count) { return SQLGetCountDatabaseNames2(count, "", ""); }

RECMGR_API int32_t SQLGetDatabaseNames2(uintptr_t* size, char* buffer, const char* user, const char* password) {
  if (!size || !buffer) return kDbnamesOtherFailure;
  return guarded([&]() -> int32_t {
    return onRegistry(
        user, password,
        [&](CDbnames& registry) -> int32_t {
          // Room for less than one entry makes the call a size query: *size comes back as the
          // bytes needed for all names, with kDbnamesBufferTooSmall. With 3 names that is 3 *
          // kDbnamesNameBytes. A caller can pass *size = 0 first, then allocate and call again.
          if (*size < kDbnamesNameBytes) {
            uintptr_t count = 0;
            // A failed count returns before the buffer or *size is changed.
            if (int32_t status = registry.Count(&count)) return DbnamesStatus(status);
            // Must come before *size is replaced: the old value is the buffer's real length, while
            // the new one may be far larger and would clear memory beyond it.
            std::memset(buffer, 0, *size);
            *size = count * kDbnamesNameBytes;
            return kDbnamesBufferTooSmall;
          }
          int32_t status = registry.ListNames(size, buffer);
          // Reaching the end of the file is how a full listing finishes, so it counts as success;
          // other statuses are translated.
          return status == RecmgrMapStatus(kEngineEndOfFile) ? 0 : DbnamesStatus(status);
        },
        [&](int32_t) {
          // Again the clearing uses the caller's size before it is set to 0. The open's own status
          // is dropped, so a registry file that does not exist is an error here, whereas
          // SQLGetCountDatabaseNames2 answers 0 names for it.
          std::memset(buffer, 0, *size);
          *size = 0;
          return kDbnamesCannotOpenForList;
        });
  });
}

RECMGR_API int32_t SQLGetDatabaseNames(uintptr_t* size, char* buffer) {
  return SQLGetDatabaseNames2(size, buffer, "", "");
}

RECMGR_API int32_t SQLGetDatabaseInfo2(const char* name, uint8_t* flags, uintptr_t* dictionarySize,
                                       char* dictionary, uintptr_t* dataSize, char* data, const char* user,
                                       const char* password) {
  // All six places are required, even when the caller wants only one of the answers. The user and
  // password are not checked here and go on to the registry as given.
  if (!name || !flags || !dictionarySize || !dictionary || !dataSize || !data) return kDbnamesOtherFailure;
  return guarded([&]() -> int32_t {
    return onRegistry(
        user, password,
        [&](CDbnames& registry) {
          return DbnamesStatus(registry.FindEntry(name, flags, dictionarySize, dictionary, dataSize, data));
        },
        [](int32_t) { return kDbnamesCannotOpen; });
  });
}

RECMGR_API int32_t SQLGetDatabaseInfo(const char* name, uint8_t* flags, uintptr_t* dictionarySize, char* dictionary,
                                      uintptr_t* dataSize, char* data) {
  return SQLGetDatabaseInfo2(name, flags, dictionarySize, dictionary, dataSize, data, "", "");
}

RECMGR_API int32_t SQLModifyDatabaseInfo2(const char* oldName, const char* newName, uintptr_t dictionaryLength,
                                          const char* dictionary, uintptr_t dataLength, const char* data,
                                          const uint8_t* flags, const char* user, const char* password) {
  if (!oldName || !newName || !dictionary || !data || !flags) return kDbnamesOtherFailure;
  // The texts go on with their lengths as given, without the terminated copies or the cutting of a
  // last semicolon that SQLAddDatabaseName2 makes.
  return guarded([&]() -> int32_t {
    return onRegistry(
        user, password,
        [&](CDbnames& registry) {
          return DbnamesStatus(
              registry.Modify(oldName, newName, dictionaryLength, dictionary, dataLength, data, flags));
        },
        [](int32_t) { return kDbnamesCannotOpen; });
  });
}

RECMGR_API int32_t SQLModifyDatabaseInfo(const char* oldName, const char* newName, uintptr_t dictionaryLength,
                                         const char* dictionary, uintptr_t dataLength, const char* data,
                                         const uint8_t* flags) {
  return SQLModifyDatabaseInfo2(oldName, newName, dictionaryLength, dictionary, dataLength, data, flags, "", "");
}

// The constant exports: no registry of other servers is kept, so nothing to take the
// mutex for.
RECMGR_API int32_t SQLGetCountRemoteDatabaseNames(uintptr_t* count) {
  if (!count) return kDbnamesOtherFailure;
  *count = 0;
  return 0;
}
// An alias is a second symbol for the same code, so both names stay identical by construction. It
// needs the target defined in this same source file under exactly the quoted symbol, so renaming
// the function or giving it C++ linkage breaks the build.
RECMGR_API int32_t SQLGetCountRemoteDatabaseNames2(uintptr_t* count)
    __attribute__((alias("SQLGetCountRemoteDatabaseNames")));

RECMGR_API int32_t SQLGetRemoteDatabaseNames(uintptr_t* size, char* buffer) {
  if (!size || !buffer) return kDbnamesOtherFailure;
  // Clears as many bytes as the caller declared, so this too must run before *size is set to 0.
  std::memset(buffer, 0, *size);
  *size = 0;
  return 0;
}
RECMGR_API int32_t SQLGetRemoteDatabaseNames2(uintptr_t* size, char* buffer)
    __attribute__((alias("SQLGetRemoteDatabaseNames")));

RECMGR_API int32_t SQLGetHostbyDBName(const void*, uintptr_t* size, char* host) {
  if (!size || !host) return kDbnamesOtherFailure;
  *size = 0;
  // Writes the terminator whatever *size held on entry, so the host buffer needs room for at least
  // one byte.
  host[0] = '\0';
  return 0;
}
RECMGR_API int32_t SQLGetHostbyDBName2(const void* unused, uintptr_t* size, char* host)
    __attribute__((alias("SQLGetHostbyDBName")));

// Each registry object above lives only for its own call, so these exports keep nothing between
// calls to unload.
RECMGR_API int32_t SQLUnloadDBNames() { return 0; }
