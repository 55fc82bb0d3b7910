// The core runtime's registry access: read, write and delete values and keys named by
// a root code and a key path below it.
//
// Root codes stand for the predefined keys: 0 and 3 the classes root, 1 and 4 the local
// machine, 2 the current user (0 and 1 read the 32-bit view, 3 and 4 the 64-bit view
// in a 32-bit process on a 64-bit system; everywhere else they reach the same keys);
// 0x80000000 to 0x80000002 the predefined key itself; any other code is the invalid
// key, and the call fails. Key paths hold at most 255 characters (E_INVALIDARG beyond);
// a missing key or value answers VQ_E_NOT_FOUND (0x80070002).
//
// The calls hold no core lock and keep no state between calls; any thread may call
// them. A call may block while another process writes the registry.
#pragma once

#include "core/vq_core.h"

// Root codes.
constexpr uint32_t VQ_REG_CLASSES_ROOT = 0;
constexpr uint32_t VQ_REG_LOCAL_MACHINE = 1;
constexpr uint32_t VQ_REG_CURRENT_USER = 2;
constexpr uint32_t VQ_REG_CLASSES_ROOT_64 = 3;
constexpr uint32_t VQ_REG_LOCAL_MACHINE_64 = 4;

// Value types as the core reports and takes them. Any other number is the
// operating system's own type, reported and passed unchanged (11, for example, is a
// 64-bit number).
constexpr uint32_t VQ_REG_TEXT = 0;       // REG_SZ; REG_EXPAND_SZ is read expanded as text
constexpr uint32_t VQ_REG_NUMBER = 1;     // REG_DWORD
constexpr uint32_t VQ_REG_BINARY = 3;     // REG_BINARY; REG_NONE is read as binary
constexpr uint32_t VQ_REG_TEXT_LIST = 5;  // REG_MULTI_SZ

// Longest key path the registry calls take, in characters.
constexpr uint32_t VQ_REG_MAX_KEY_PATH = 255;

// Reads `value_name` (null or empty: the key's default value) of `key_path` into `data`
// (`*size` bytes). On success `*size` is the length in bytes and `*type`, when asked
// for, the core type. A buffer that is too small answers VQ_E_BUFFER_TOO_SMALL with
// the size needed in `*size`; a null `data` only asks for that size (answer 0). A text
// stored with environment references (REG_EXPAND_SZ) is answered expanded: its size is
// the expanded text's bytes with the terminator.
VQCORE_API VQRESULT VQRegistryGetValue(uint32_t root, const char16_t* key_path, const char16_t* value_name,
                                       uint32_t* type, void* data, uint32_t* size);

// Writes `size` bytes of `data` as `value_name` of `key_path` with core type `type`,
// creating the key and the keys above it when they are missing. Texts are UTF-16 with
// their terminator.
VQCORE_API VQRESULT VQRegistrySetValue(uint32_t root, const char16_t* key_path, const char16_t* value_name,
                                       uint32_t type, const void* data, uint32_t size);

// Deletes the key with every key and value below it. An empty path (the root itself)
// answers E_INVALIDARG.
VQCORE_API VQRESULT VQRegistryDeleteKey(uint32_t root, const char16_t* key_path);

// Deletes one value of the key (null or empty name: the default value).
VQCORE_API VQRESULT VQRegistryDeleteValue(uint32_t root, const char16_t* key_path, const char16_t* value_name);
