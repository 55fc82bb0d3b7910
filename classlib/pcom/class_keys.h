// The registry names of a class that both module kinds write: the class identifier's
// text form and the class key "CLSID\{...}" under the classes root. Internal to the
// component-module sources; stateless, thread-safe, never blocks.
#pragma once

#include "classlib/string.h"
#include "classlib/util/registry_key.h"
#include "platform/win32/win_types.h"

namespace vq::pcom::detail {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case digits.
String classIdText(const CLSID& clsid);

// CLSID\{clsid} under the classes root.
util::RegistryKey classKey(const CLSID& clsid);

}  // namespace vq::pcom::detail
