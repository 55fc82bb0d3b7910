/*
 * Exports the library's C entries. The request entry packs its arguments unchanged for callEngine,
 * the admin entry reads the count that ClientSessions keeps, and the other five answer a constant
 * without looking at their arguments.
 */
#include "platform/vcde/client/vcif_api.h"

#include "platform/vcde/client/client_sessions.h"
#include "platform/vcde/client/record_call.h"

namespace {

constexpr uint16_t kStatusIoError = 2;
constexpr int32_t kAdminSessionCount = 2;
constexpr int32_t kNotSpecified = 1;

}  // namespace

VCIF_API uint16_t vcdeID(uint32_t op, void* pos, void* data, uint32_t* dataLen, uint32_t dataBufSize, void* key,
                         uint32_t* keyLen, uint32_t keyBufSize, int32_t keyNo, void* clientRecord) {
  // RecordCall requires a non-null client record, so this must come before the call is built.
  if (!clientRecord) return kVcifBadClientRecord;
  try {
    return vcde::client::callEngine({op, pos, data, dataLen, dataBufSize, key, keyLen, keyBufSize, keyNo, clientRecord});
  } catch (...) {
    // callEngine may throw std::bad_alloc, which must not cross into C callers, so it turns into
    // status 2.
    return kStatusIoError;
  }
}

VCIF_API uint16_t VcdeidAdmin(int32_t f, int32_t, int32_t, uint32_t* ans, uint32_t*) {
  if (f != kAdminSessionCount || !ans) return 1;
  *ans = uint32_t(vcde::client::ClientSessions::instance().count());
  return 0;
}

VCIF_API int32_t DBUGetInfo(void*, void*, void*, void*, void*, void*, void*) { return kNotSpecified; }
VCIF_API int32_t DBUSetInfo(void*, void*, void*, void*, void*) { return kNotSpecified; }
VCIF_API int32_t DBUStop(void*) { return kNotSpecified; }
VCIF_API int32_t DBUGetVersion(void*, void*, void*, void*, void*) { return kNotSpecified; }
VCIF_API int32_t HcmCtrl(void*, void*, void*) { return kNotSpecified; }
