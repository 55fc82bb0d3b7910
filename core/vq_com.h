// The core runtime's component activation: program identifiers to class identifiers
// through the registry, class identifiers to and from their text form, and the
// creation of in-process component objects.
//
// A class object is loaded from the library that the class's InprocServer32 entry
// names (an absolute Windows path only, "C:\..." or "Z:\..."; a bare name or relative
// path is never searched for) and cached until the core shuts down; a failure caches
// nothing. Thread-safe: creation serialises on the core's recursive factory lock, so a
// component whose start-up creates another on the same thread does not block itself;
// the first creation of a class loads its library and may block on it.
#pragma once

#include "core/vq_core.h"

// Characters of a class identifier's text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// and the buffer size that holds it with its terminator.
constexpr int32_t VQ_GUID_TEXT_LENGTH = 38;
constexpr int32_t VQ_GUID_BUFFER_SIZE = 39;

// The class identifier registered for `prog_id` (the default value of its "CLSID"
// subkey under the classes root, with or without braces, either case).
// REGDB_E_CLASSNOTREG when it is not registered; E_INVALIDARG for a malformed
// registered text, and, before the registry is read, for a program identifier that is
// empty, would make a key path over 255 characters, or holds a character outside
// A-Z, a-z, 0-9, ".", "_" and "-".
VQCORE_API VQRESULT VQComClassIDFromProgID(const char16_t* prog_id, CLSID* clsid);

// The text form of `guid` in upper-case digits, written into `buffer` of `size`
// characters (VQ_GUID_BUFFER_SIZE holds it with its terminator). A smaller buffer gets
// the text cut short and terminated, and the answer E_INVALIDARG.
VQCORE_API VQRESULT VQComStringFromGUID(const GUID* guid, char16_t* buffer, int32_t size);

// A new object of class `clsid` (aggregated with `outer` when that is not null), asked
// for interface `iid`; `*object` is null until it succeeds. The answer is the first
// failure on the way: REGDB_E_CLASSNOTREG for a class whose library is not registered
// with an absolute path, the loader's code for a library that does not load or lacks
// DllGetClassObject, else the component's own answer.
VQCORE_API VQRESULT VQComCreateObject(const CLSID* clsid, void* outer, const IID* iid, void** object);

// As VQComCreateObject for the class that `prog_id` is registered for
// (VQComClassIDFromProgID's answers when it is not): negative on failure, and then
// `*object` is null.
VQCORE_API VQRESULT VQComCreateObjectByProgID(const char16_t* prog_id, void* outer, const IID* iid, void** object);

// A block of `size` bytes from the component allocator (the stand-in's task
// allocator), whose free is the one the caller of a component-style method uses
// (CoTaskMemFree). S_OK and the block in `*block`; E_OUTOFMEMORY and a null `*block`
// when the heap has no room; E_POINTER for a null `block`. A size of 0 still answers a
// block.
VQCORE_API VQRESULT VQComMalloc(uint32_t size, void** block);
