// The engine's use of the security provider "Velqor.VQCSP": encipher and decipher a block
// in place with a key of the caller's bytes. Each call creates the provider for the
// engine's module (`module`, an address inside it), derives a key, makes a cipher, runs
// it and releases every object; nothing is shared between calls, so any thread may call.
//
// Answers 0 or an HRESULT-style status: 0x80004009 for a data length above the buffer
// size, 0x80070057 for a missing key (and, enciphering, a key length of 0), else the
// component's status; exceptions inside become statuses (0x8007000E for memory,
// 0x80004005 otherwise).
#pragma once

#include <cstdint>

#include "core/vq_core.h"

VQRESULT VcdeEncipher(const void* module, uint8_t* data, uint32_t length, uint32_t bufferSize, const uint8_t* key,
                      uint32_t keyLength);
VQRESULT VcdeDecipher(const void* module, uint8_t* data, uint32_t length, uint32_t bufferSize, const uint8_t* key,
                      uint32_t keyLength);
