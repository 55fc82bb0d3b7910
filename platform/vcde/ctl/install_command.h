// `vcdectl install <InstallDir>`: lays out the client interface as an installed
// database product has it, so that the installation-directory lookup finds it.
//
// Copies libw64vcif.so (the one vcdectl runs with) into <InstallDir>\bin, puts the
// link w64vcif.dll beside it (the lookup tests for that file name before loading) and
// a link to the stand-in library it needs (found through its $ORIGIN), the collation
// library and the page-compressor and cipher-provider components when they lie beside
// this program (the components registered as served from there), and writes
// <InstallDir> as "InstallDir64" under the server product's install key in the
// stand-in registry of the root. Thread-safe as the file and registry calls are;
// blocks on them.
#pragma once

#include <string>

namespace vcde::ctl {

// The product key the lookup reads "InstallDir64" from (root code 4).
inline constexpr char16_t kServerInstallKey[] = u"SOFTWARE\\Velqor Software\\Products\\Velqor.SQL NT Server\\InstallInfo";

// False with `message` set when a step fails. `installed` is the library's Windows path.
bool installClientLibrary(const std::string& installDir, std::string* installed, std::string* message);

}  // namespace vcde::ctl
