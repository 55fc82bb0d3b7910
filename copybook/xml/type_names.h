// The data type names of a FIELD's TavrinType and their type codes (1 to 32): 35
// names, of which "LVAR" and "NOTE" share code 7 with "CLOB" and "LSTRING" code 26
// with "ZSTRING". Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

#include "classlib/string.h"

// Writes the code of the first name equal to `name` (exactly, case included); leaves
// `code` alone for an unknown name. Never throws.
void lookUpTypeName(const vq::String& name, int32_t& code);
void lookUpTypeName(std::u16string_view name, int32_t& code);
