// The wait cursor that the sessions share.
#include "components/core/session.h"
#include "components/core/trace.h"
#include "platform/vcl/classes/critical_section.h"

namespace vl {
namespace {

// Made by the unit's start; count and saved are guarded by lock.
struct HourGlassState {
  vcl::TCriticalSection* lock = nullptr;
  int32_t count = 0;
  vcl::TCursor saved = vcl::crDefault;
};
HourGlassState hour_glass;

class Held {
 public:
  Held() { hour_glass.lock->Enter(); }
  ~Held() { hour_glass.lock->Leave(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};

}  // namespace

vcl::TCursor GlobalSetSQLHourGlassOnScreen() {
  OpenPathTrace line(u"GlobalSetSQLHourGlassOnScreen");
  Held held;
  vcl::TScreen* screen = vcl::Screen();
  const vcl::TCursor previous = screen->Cursor();
  // Saved whenever the count is 0, so that the last restore never puts back a
  // cursor older than the one the program last set.
  if (hour_glass.count == 0) {
    hour_glass.saved = previous;
    screen->SetCursor(vcl::crSQLWait);
  }
  ++hour_glass.count;
  return previous;
}

void GlobalRestoreFromSQLHourGlassOnScreen() {
  OpenPathTrace line(u"GlobalRestoreFromSQLHourGlassOnScreen");
  Held held;
  if (hour_glass.count == 0) return;
  --hour_glass.count;
  vcl::TScreen* screen = vcl::Screen();
  if (hour_glass.count == 0 && screen->Cursor() == vcl::crSQLWait) screen->SetCursor(hour_glass.saved);
}

vcl::TCursor TVlAbsSession::SetSQLHourGlassOnScreen() {
  OpenPathTrace line(u"TVlAbsSession.SetSQLHourGlassOnScreen");
  if (!FSQLHourGlass) return vcl::Screen()->Cursor();
  return GlobalSetSQLHourGlassOnScreen();
}

void TVlAbsSession::RestoreFromSQLHourGlassOnScreen() {
  OpenPathTrace line(u"TVlAbsSession.RestoreFromSQLHourGlassOnScreen");
  if (FSQLHourGlass) GlobalRestoreFromSQLHourGlassOnScreen();
}

void HourGlassUnitStart() {
  hour_glass.lock = vcl::New<vcl::TCriticalSection>();
  hour_glass.count = 0;
  hour_glass.saved = vcl::crDefault;
}

void HourGlassUnitEnd() { vcl::FreeAndNil(hour_glass.lock); }

}  // namespace vl
