#include "platform/vcl/rtl/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/vcl/rtl/ansi.h"

namespace vcl {

String UnqualifiedTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                  std::free);
  std::string_view name = status == 0 && demangled ? std::string_view(demangled.get()) : std::string_view(type.name());
  // Template arguments may hold "::" themselves; the class's own name is the last
  // component before them.
  std::string_view head = name.substr(0, name.find('<'));
  size_t colon = head.rfind("::");
  if (colon != std::string_view::npos) name.remove_prefix(colon + 2);
  return FromAnsi(name);
}

}  // namespace vcl
