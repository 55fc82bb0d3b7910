// Random argument vectors (NUL-separated) run in process on a root whose machine is
// off, with the KeldCache service installed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "keld/mgr/keld_mgr.h"
#include "platform/win32/registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// The root is static, so it lives until the process ends and all inputs share one registry.
std::FILE* Setup() {
  static vqwin::testing::TempRoot root;
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\KeldCache", 0, nullptr, 0, KEY_WRITE,
                      nullptr, &key, nullptr) == ERROR_SUCCESS) {
    const DWORD type = 1;
    RegSetValueExW(key, u"Type", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type), sizeof type);
    RegCloseKey(key);
  }
  return std::fopen("/dev/null", "w");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* out = Setup();
  std::vector<std::string> arguments{"keldmgr"};
  std::string current;
  // Stops at the program name plus eight arguments. The bytes "-query", NUL, "-v" give {"keldmgr",
  // "-query", "-v"}, the last one pushed after the loop; a NUL with nothing before it gives an
  // empty argument.
  for (size_t i = 0; i < size && arguments.size() < 9; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty() && arguments.size() < 9) arguments.push_back(current);
  // Pointers are taken only once `arguments` has stopped growing, since a reallocation would leave
  // them dangling.
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  if (keld::mgr::RunKeldMgr(static_cast<int>(argv.size()), argv.data(), out) != 0) __builtin_trap();
  return 0;
}
