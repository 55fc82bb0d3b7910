// A small outside codec component for the adapter tests (libvqcl_fixture_codec.so),
// served through DllGetClassObject like any in-process component.
//
// CLSID_FixtureCodec encodes "X-FIXTURE" (4 bytes at most per character, 1 character
// per byte): U+0000-U+007F are one byte; surrogates and U+E000-U+F8FF fail (the
// component answers E_FAIL); U+FFFF gives no bytes; every other code point is FF
// followed by its value in three bytes, most significant first. Decoding reads
// the same forms: FF needs three more bytes (fewer: "more input needed"), 80-FE
// cannot be decoded (U+FFFD, one byte used). CLSID_FixtureBrokenCodec answers its
// name but fails getMaxBytesPerChar with E_ACCESSDENIED. The export
// "fixture_codec_alive" counts the component objects alive. Thread-safe.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

namespace vq::text::charset::testing {

inline constexpr CLSID CLSID_FixtureCodec = {
    0x3C1B6E20, 0x55A2, 0x4D0F, {0x8A, 0x61, 0x2B, 0x7C, 0x90, 0x11, 0xE4, 0x01}};
inline constexpr CLSID CLSID_FixtureBrokenCodec = {
    0x3C1B6E21, 0x55A2, 0x4D0F, {0x8A, 0x61, 0x2B, 0x7C, 0x90, 0x11, 0xE4, 0x01}};

inline constexpr char16_t kFixtureCodecName[] = u"X-FIXTURE";

using FixtureCodecAliveFunction = int32_t (*)();  // "fixture_codec_alive"

}  // namespace vq::text::charset::testing
