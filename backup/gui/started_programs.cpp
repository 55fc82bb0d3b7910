/*
 * Builds argument vectors for the help and text viewers and starts a program from such a vector,
 * reporting only whether the start succeeded.
 */
#include "backup/gui/started_programs.h"

#include "platform/mfc/spawn.h"
#include "platform/win32/handle_table.h"

namespace vlbackupgui {

std::vector<std::string> help_command() {
  return {"keyhh.exe", "-vlqr", "-#mapid 400100", "vlbackup.chm>$global_vlhelp"};
}

std::vector<std::string> viewer_command(const std::string& directory, const std::string& name) {
  return {"notepad.exe", directory + "\\" + name};
}

bool start_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<const char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& arg : argv) pointers.push_back(arg.c_str());
  // _spawnvp finds the end of the vector by this null. The other pointers borrow from `argv`,
  // which outlives the call.
  pointers.push_back(nullptr);
  intptr_t process = _spawnvp(_P_NOWAIT, pointers[0], pointers.data());
  if (process == -1) return false;
  // Only the start matters: the handle is not waited on.
  CloseHandle(reinterpret_cast<HANDLE>(process));
  return true;
}

}  // namespace vlbackupgui
