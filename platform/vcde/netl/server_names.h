// The socket of a server name: the string value of that name (compared without
// regard to ASCII case) under HKLM "SOFTWARE\Velqor Software\KORDB Stand-in\Servers",
// else VCDE_SOCKET's (frame.h's socketPath). Thread-safe as the registry is; reads it.
#pragma once

#include <string>

namespace vcde::netl {

std::string serverSocketPath(const std::string& serverName);

}  // namespace vcde::netl
