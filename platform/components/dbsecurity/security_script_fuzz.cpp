// Fuzz entry for the security manager's script: any bytes as script.ini. Only grants
// that the text names may come out, and no refusal may answer success.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/components/dbsecurity/security_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  velqor::dbsecurity::SecurityScript script = velqor::dbsecurity::parseSecurityScript(text);
  if (script.logins.size() + script.refusals.size() > size) std::abort();
  for (const auto& [check, result] : script.refusals) {
    if (result == 0) std::abort();
  }
  if (script.grants("", "", "") && text.find("user") == std::string_view::npos) std::abort();
  return 0;
}
