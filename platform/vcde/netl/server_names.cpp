#include "platform/vcde/netl/server_names.h"

#include "platform/vcde/wire/frame.h"
#include "platform/vcde/zmi/registry_text.h"

namespace vcde::netl {

std::string serverSocketPath(const std::string& serverName) {
  if (!serverName.empty()) {
    std::optional<std::string> mapped =
        zmi::readRegistryText("SOFTWARE\\Velqor Software\\KORDB Stand-in\\Servers", serverName);
    if (mapped && !mapped->empty()) return *mapped;
  }
  return wire::socketPath();
}

}  // namespace vcde::netl
