#include "recmgr/dbnames_status.h"

#include "recmgr/status_codes.h"

namespace {

// Statuses of the family that a folded code never gives back: other codes stand for
// some of them, the rest are not the registry's to answer.
bool notUnfolded(int32_t s) {
  return (s >= 2308 && s <= 2311) || s == 2315 || (s >= 2317 && s <= 2324) || (s >= 2327 && s <= 2329) ||
         s == 2334 || (s >= 2338 && s <= 2340);
}

}  // namespace

int32_t DbnamesStatus(int32_t code) {
  switch (code) {
    case 0: return 0;
    case -3083: return 2324;
    case kRecmgrListingNameUnknown: return kDbnamesListStartUnknown;
    case -3053: return 878;
    case -3052: return 290;
    case -3051: return 288;
    default: break;
  }
  if (code > kRecmgrFirstFoldedCode) return kDbnamesOtherFailure;
  int32_t status = RecmgrEngineStatusOf(code);
  if (status < 2300 || status > 2342 || notUnfolded(status)) return kDbnamesOtherFailure;
  return status;
}
