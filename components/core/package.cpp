#include "components/core/package.h"

#include <mutex>
#include <type_traits>

#include "components/core/session.h"
#include "components/core/trace.h"
#include "components/core/vlconst.h"
#include "components/core/zmi.h"
#include "platform/vcl/rtl/res_string.h"

namespace vl {
namespace {

// No object of the package may need a destructor at exit (see the header).
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex package_lock;
int start_count = 0;  // guarded by package_lock

void VlconstStart() { vcl::RegisterResStrings(VlconstResStrings()); }
void VlconstEnd() {}  // the registry keeps texts for the process's life

struct Unit {
  void (*start)();
  void (*end)();
};
// In unit order.
constexpr Unit kUnits[] = {
    {VlconstStart, VlconstEnd},
    {zmi::ZmiUnitStart, zmi::ZmiUnitEnd},
    {TraceUnitStart, TraceUnitEnd},  // Vltables: the trace, then the wait cursor
    {HourGlassUnitStart, HourGlassUnitEnd},
};

}  // namespace

void PackageStart() {
  std::lock_guard lock(package_lock);
  if (start_count++ > 0) return;
  for (const Unit& unit : kUnits) unit.start();
}

void PackageEnd() {
  std::lock_guard lock(package_lock);
  if (start_count == 0 || --start_count > 0) return;
  for (auto it = std::rbegin(kUnits); it != std::rend(kUnits); ++it) it->end();
}

}  // namespace vl
