// Decoding of owner-protected page images. Older files XOR their pages with the owner's
// key words: obfuscation, not protection, kept because the stored files use it. Files
// from 0x950 with the cipher flag run the security provider's cipher over the page from
// offset 8 and mark an encoded image with bit 1 of the page flags (offset 6).
#pragma once

#include <cstdint>

#include "core/vq_core.h"

inline constexpr uint32_t kPageOwnerKeyBytes = 8;

// XORs the image in place (the same call encodes and decodes). With `quarters` the u16
// key word q (bytes 2q, 2q + 1) doubled into a u32 covers quarter q of the page; else the
// u32 words of bytes 0-3 and 4-7 alternate over the page's u32 words.
void XorPageImage(uint8_t* page, uint32_t size, const uint8_t keys[kPageOwnerKeyBytes], bool quarters);

// Deciphers the image from offset 8 with the owner's cipher key and clears the encoded
// flag: 0, or the provider's status (the image is then left as it was read).
VQRESULT DecipherPageImage(const void* module, uint8_t* page, uint32_t size, const uint8_t* key, uint32_t keyLength);
