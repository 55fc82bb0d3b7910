// The one Blowfish cipher of the database-URI password codec, under the configured
// 56-byte key, and the diagnostics hook through which a bad key setting is reported.
//
// The key is the registry value "PasswordKey" (text of exactly 112 hexadecimal digits)
// under local-machine key "Software\Velqor Software\Database URIs\Settings"; when the
// value is absent a built-in default serves. It is read once per process, at the first
// codec call, never at load; its text and bytes are wiped once the cipher is made. A
// value that exists but is not 112 hexadecimal digits disables the codec (falling back
// to the default would write "epwd" values that modules holding the right key cannot
// read) and is reported once, with its length only. The key is never logged or shown.
//
// Thread-safe: the first call of any thread loads the key (std::call_once), and the
// cipher is read-only afterwards.
#pragma once

#include "classlib/crypto/blowfish.h"

// What the diagnostics hook receives: one line of text, never holding key material.
using UriDiagnosticsCallback = void (*)(const char* message);

// Points the diagnostics at `callback` (null: dropped). The engine points it at its
// message log; tests at a recorder.
void SetUriDiagnostics(UriDiagnosticsCallback callback);

// The codec's cipher, or null when the key setting is invalid. Loads the key on the
// first call.
const vq::crypto::BlowFish* UriPasswordCipher();

// For tests: forgets the loaded key, so the next codec call reads the setting again.
// Not safe while another thread uses the codec.
void ForgetUriPasswordKeyForTesting();
