// The dialog program over a scripted backup API, for the tests of its end. The script
// is VLBACKUPGUI_SCRIPT="<mode>:<marker file>":
//   answer  every status call answers off; the second (the first poll) writes the
//           marker, so the poll then waits its interval;
//   block   the first two status calls answer off; the third (the second poll) writes
//           the marker and never returns, as an engine that hangs.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>

#include "backup/gui/backup_api_table.h"
#include "backup/gui/vlbackupgui_app.h"

namespace {

std::atomic<int> status_calls{0};

void mark() {
  const char* script = std::getenv("VLBACKUPGUI_SCRIPT");
  const char* colon = script ? std::strchr(script, ':') : nullptr;
  if (colon) std::ofstream(colon + 1) << "marked\n";
}

bool blocking() {
  const char* script = std::getenv("VLBACKUPGUI_SCRIPT");
  return script && std::string(script).rfind("block:", 0) == 0;
}

VlBackupStatus scripted_status() {
  const int call = ++status_calls;
  if (blocking() && call >= 3) {
    if (call == 3) mark();
    for (;;) pause();
  }
  if (!blocking() && call == 2) mark();
  return BACKUP_OFF;
}
VlBackupStatus scripted_on() { return BACKUP_ON; }
VlBackupStatus scripted_off() { return BACKUP_OFF; }
const char* scripted_log_dir() { return nullptr; }

const vlbackupgui::BackupApi kScripted = {&scripted_on, &scripted_off, &scripted_status, &scripted_log_dir};
CVlbackupguiApp theApp(kScripted);

}  // namespace
