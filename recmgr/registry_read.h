// RecmgrRegistryRead: one registry value (or the names of a key's values) as UTF-8
// text, with a default, for the trace switches and the library's other settings.
//
// The location is a backslash-separated key path whose first component may name a hive
// ("HKEY_CURRENT_USER", "HKEY_USERS", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT", any
// case); any other first component is the first key under the current user's hive.
// Empty components (a leading "\\") are skipped. Reads go through the stand-in's wide
// registry calls. Thread-safe; blocks on the registry store.
#pragma once

#include <cstdint>

// With `valueName`: the text value of `location\section` (section null or "": the
// location itself) into `out`, cut to `size` - 1 bytes and terminated; answers the bytes
// stored with the terminator, 0 when a key or the value is missing or not text. Without
// a value name: the names of the key's values as consecutive terminated names closed by
// one more terminator, as many as fit; answers the bytes used (0 for none). When the
// answer is 0 and `defaultText` is given, it is copied into `out` (cut and terminated
// within `size`) and the answer stays 0. Nothing is written for a null `out` or size 0.
uint32_t RecmgrRegistryRead(const char* location, const char* section, const char* valueName,
                            const char* defaultText, char* out, uint32_t size);
