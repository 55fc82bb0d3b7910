// VcdeClientFile: one client's use of one open file: its cursors there and the record
// locks it holds on the file. Linked into the file's list; a cursor names it as its
// file work record. Guarded by the file's mutex.
#pragma once

#include <cstdint>

struct VcdeClient;
struct VcdeOpenFile;
struct VcdeRecordLock;

struct VcdeClientFile {
  VcdeClient* client;
  VcdeOpenFile* file;
  uint32_t cursorCount;
  uint32_t kindThreeCursors;  // opened by operation kind 3
  VcdeClientFile* next;       // in the file's list
  VcdeClientFile* previous;
  uint8_t mark;               // 255 at creation
  uint32_t sizeFields[3];     // 1, 32 and 16 at creation
  uint32_t compatibleLocks;
  uint32_t exclusiveLocks;
  uint32_t multipleLocks;
  VcdeRecordLock* multipleLockList;  // kNoRecordLock when empty
};
