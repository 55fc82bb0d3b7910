// Look-ups in a resource module's table, by id, on a module handle from LoadLibraryW.
//
// A handle that is no resource module (no VqResourceTable export), or an id it does
// not hold, answers null. Thread-safe; never blocks.
#pragma once

#include <span>
#include <string_view>

#include "platform/mfc/resource_module_abi.h"
#include "platform/win32/win_types.h"

namespace vqmfc {

const VqResTable* resource_table(HINSTANCE module);
const char* find_string(HINSTANCE module, int id);
const VqResDialog* find_dialog(HINSTANCE module, int id);
// The bytes of a binary of that kind, empty when there is none.
std::span<const unsigned char> find_binary(HINSTANCE module, VqResBinaryKind kind, int id);

}  // namespace vqmfc
