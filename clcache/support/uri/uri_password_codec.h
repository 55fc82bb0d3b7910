// The password codec of database URIs: a password becomes an "epwd" text (UTF-8 bytes,
// padded to whole 8-byte blocks with p bytes of value p, encrypted with the process's
// one Blowfish cipher, written in base 32 over the alphabet below) and back.
//
// epwd is obfuscation for transport in URIs, not protection: deterministic and
// replayable.
//
// Every module that writes or reads "epwd" values goes through these functions and
// the one key (uri_password_key.h). Temporary buffers are wiped after use; no
// password, key or epwd text ever reaches an exception description. Thread-safe: the
// cipher is shared read-only, everything else lives on the caller's stack.
#pragma once

#include "classlib/str1.h"
#include "classlib/string.h"
#include "platform/win32/win_types.h"

// The 32 symbols of the "epwd" texts, the one of value 0 first.
inline constexpr char kUriPasswordAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Light-string forms: `out` is emptied first. 0; the conversion's status (0x80004009
// for a password of more than 256 UTF-8 bytes); 0x80004009 when the text would exceed
// 256 symbols (a password of 160 UTF-8 bytes or more); E_FAIL when the key setting is
// invalid. An empty password gives an empty text.
HRESULT EncryptUriPassword(vq::Str1& out, const vq::Str1& password);
// 0; the conversion's status; E_FAIL for a text that is not a whole number of
// enciphered blocks, a pad length above 8, or an invalid key setting.
HRESULT DecryptUriPassword(vq::Str1& out, const vq::Str1& text);

// Library-string forms, without a size limit; raise vq::Exception (E_FAIL) on failure.
vq::String EncryptUriPasswordText(const vq::String& password);
vq::String DecryptUriPasswordText(const vq::String& text);
