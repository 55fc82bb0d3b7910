// A file name given as a database URI: its file part mapped to a local path, or its
// table or dbfile part noted in the request.
#pragma once

#include <cstdint>

class VcdeFileList;
struct VcdeRequestFrame;

// Flags: which parts may name the file, tried in this order; the open passes all three.
inline constexpr uint32_t kAflUriFile = 0x10000000;
inline constexpr uint32_t kAflUriTable = 0x20000000;
inline constexpr uint32_t kAflUriDbFile = 0x40000000;
// Marks in the frame's open flags.
inline constexpr uint32_t kAflOpenedByUri = 0x4, kAflUriNamedTable = 0x40, kAflUriNamedFile = 0x80,
                          kAflUriNamedDbFile = 0x100, kAflUriEmptyName = 0x1000;

// No flags: 0, nothing parsed. A part is taken when its flag is set and the URI has
// it: the file part is mapped into `out` (260 bytes); the table part goes into the
// frame's table name. For a table or dbfile a request from a server session gets the
// given name in `out`. 175 for a URI that does not parse or leaves `out` empty (marked
// 0x1000), else 0 or the mapping's status.
uint16_t AflResolveUriName(VcdeFileList& list, VcdeRequestFrame& frame, const char* name, char* out, uint32_t flags);
