// A client's opens of a file: the binding of a new cursor to the open file (with the
// client's client-file record), the open-mode rule, the open mark, and the close that
// undoes it all and may remove the record.
//
// The caller holds the frame's open file (its mutex); the frame's client is bound.
#pragma once

#include <cstdint>

class VcdeFileList;
struct VcdeCursor;
struct VcdeOpenFile;
struct VcdeRequestFrame;

// Request flags of the open-mode rule.
inline constexpr uint16_t kAflIdentityCheck = 0x1;  // unbound (kind-3) request: its identity is checked
inline constexpr uint16_t kAflSharesFreely = 0x2;   // client kind 6

// A new cursor of the frame's client on the frame's open file, made current: 0, 100
// (no client-file record) or 87 (no cursor handle).
uint16_t AflBindOpen(VcdeFileList& list, VcdeRequestFrame& frame);
// Undoes the bind of the frame's current cursor, releases the file's mutex, then
// lowers ActiveAflFlag under the list mutex and applies the removal rule.
void AflUnbindOpen(VcdeFileList& list, VcdeRequestFrame& frame);
// Closes the frame's current cursor: for a server-routed file the server's cursor is
// closed first (unless the request comes from the server session), then the open
// right is taken. A failure of either is the answer, with the file still held; so is
// a cursor that is not open (0). Otherwise the cursor's locks go, the open counts
// fall and AflUnbindOpen releases the file.
uint16_t AflCloseCursor(VcdeFileList& list, VcdeRequestFrame& frame);
// 0, or 88 when `mode` cannot share the file with its other cursors.
uint16_t AflCheckOpenMode(VcdeOpenFile& file, int32_t mode, const VcdeRequestFrame& frame, const VcdeCursor* own);
// The open succeeded: the cursor gets the requester's identity, its open flag (and
// the compatible-lock flag when `extra`), the mode and its handle; the open counts rise.
void CursorMarkOpen(VcdeFileList& list, VcdeRequestFrame& frame, int8_t mode, uint8_t extra);
void CursorMakeCurrent(VcdeRequestFrame& frame, VcdeCursor* cursor);
