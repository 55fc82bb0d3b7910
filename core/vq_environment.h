// The core's view of its environment: the default locale of messages, the default
// character encoding, the computer's name and %NAME% expansion of paths.
//
// Each call writes a terminated wide text into the caller's buffer of `capacity`
// units and answers 0; a text that does not fit answers 0x80004009
// (VQ_E_BUFFER_TOO_SMALL), a null argument or a capacity of 0 E_INVALIDARG; on every
// failure a usable buffer holds the empty text. Thread-safe (the environment is read,
// never changed; a setenv racing on another thread races as it does on Linux); no
// call blocks.
#pragma once

#include "core/vq_core.h"

// The locale of messages from LC_ALL, else LC_MESSAGES, else LANG (the first one set
// and not empty), without its codeset and with its "@" part: "ja_JP.UTF-8" gives
// "ja_JP", "de_DE.UTF-8@euro" "de_DE@euro". "C", "POSIX" (with any codeset) or none
// give "en_US". Callers pass 40 units.
VQCORE_API VQRESULT VQGetDefaultLocale(char16_t* buffer, uint32_t capacity);

// "UTF-8", the ANSI code page here; KORDB_ENCODING overrides it while set (tests), an
// empty value giving the empty text, which selects the class library's built-in
// default. Callers pass 40 units.
VQCORE_API VQRESULT VQGetDefaultCharEncoding(char16_t* buffer, uint32_t capacity);

// The computer's name as Windows gives it (the host name up to its first dot, in
// upper case, at most 15 characters). Callers pass 40 units.
VQCORE_API VQRESULT VQGetHostName(char16_t* buffer, uint32_t capacity);

// The path with each %NAME% of a set variable replaced by its value (other references
// stay as written). Callers pass 261 units; any capacity is taken as given, so paths
// up to 4096 units expand into a buffer that large.
VQCORE_API VQRESULT VQPathExpand(const char16_t* path, char16_t* buffer, uint32_t capacity);

// The computer's name as VQGetHostName gives it, as a terminated UTF-8 text in `buffer`
// of `size` bytes: 0, VQ_E_BUFFER_TOO_SMALL when it does not fit (the empty text is
// left), E_INVALIDARG for a null buffer or size 0.
VQCORE_API VQRESULT VQGetHostNameA(char* buffer, uint32_t size);

// Non-zero when `name` designates this computer: its host name (with or without the
// domain part), its computer name, "localhost", or the text form of one of its own
// network addresses (loop-back included), compared without regard to case; 0 for
// anything else, a null or empty name included.
VQCORE_API int32_t VQIsThisMyComputerA(const char* name);

// VQIsThisMyComputerA over a UTF-16 name (converted to 8-bit text first).
VQCORE_API int32_t VQIsThisMyComputerW(const char16_t* name);
