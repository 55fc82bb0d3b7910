// The three names of a client record (client name, composed name, second name), taken
// from the user block, the session extension or the "USR1" block of the request, or
// made from the path of a reconnecting client. Each holds at most 51 bytes of the
// engine's code page and is never cut inside a character.
//
// The scramble of these texts and the identity checks are obscurity, not protection:
// nothing here authenticates a client. No unscrambled user block is ever logged.
#pragma once

#include <cstddef>
#include <cstdint>

struct VcdeClient;
struct VcdeRequestFrame;

// Fills the three names and the name length: 0 (a text that cannot be used is skipped).
uint16_t VcdeNameClient(VcdeRequestFrame& frame, VcdeClient* client, bool reconnecting);
// For a found record that has a name: operation 42 with key number 1, 2, 5 or 6 renames
// it; any other request gets the client name in the frame (UTF-16) and open flag 0x10.
uint16_t VcdeRefreshClientName(VcdeRequestFrame& frame, VcdeClient* client, bool reconnecting);

// In place: b[i] = rotl8(b[i], i mod 8) - b[i-1] for i = n-1 .. 1, then b[0] = -b[0].
void VcdeUnscramble(uint8_t* bytes, size_t count);
// The inverse, for local clients and tests.
void VcdeScramble(uint8_t* bytes, size_t count);
