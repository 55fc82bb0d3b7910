// The unqualified C++ name of a class from its type information ("EConvertError" for
// vcl::EConvertError), which is the framework's ClassName. Thread-safe.
#pragma once

#include <typeinfo>

#include "platform/vcl/rtl/types.h"

namespace vcl {

String UnqualifiedTypeName(const std::type_info& type);

}  // namespace vcl
