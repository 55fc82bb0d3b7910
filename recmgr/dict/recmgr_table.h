// The cursor contract that every catalogue listing, every dictionary collection and
// every open table answers, the cursor kinds, and the cursor information record that
// the operations making a catalogue cursor fill for their caller.
//
// Pure virtual, slot order is declaration order, no virtual destructor (a cursor goes
// by its Close). A cursor is used by one thread at a time.
#pragma once

#include <cstdint>

inline constexpr uint32_t kRecmgrMoveRestart = 0x80000000u;

struct IRecmgrTable {
  // Restart (kRecmgrMoveRestart) or the next row; 0 when a row is current, -1603 when
  // there is no further row. The dictionary cursors ignore the two further arguments.
  virtual int32_t Move(uint32_t code, intptr_t further1, intptr_t further2) = 0;
  // The value of a column of the current row into `buffer`; a column the cursor does
  // not know answers 0 and writes nothing.
  virtual int32_t RetrieveColumn(int32_t column, void* buffer, int32_t bufferLength, int32_t* returnedLength,
                                 intptr_t further) = 0;
  // Destroys the cursor; 0.
  virtual int32_t Close() = 0;
  // The row count as a 32-bit value at offset 4 of `record`; 0.
  virtual int32_t GetInfo(void* record) = 0;
  virtual int32_t GetKind() = 0;
  virtual int32_t GetCount() = 0;

 protected:
  ~IRecmgrTable() = default;
};

// Cursor kinds.
inline constexpr int32_t kRecmgrKindOpenTable = 1;
inline constexpr int32_t kRecmgrKindTableList = 3;
inline constexpr int32_t kRecmgrKindColumns = 4;
inline constexpr int32_t kRecmgrKindIndexes = 5;
inline constexpr int32_t kRecmgrKindProcedures = 11;
inline constexpr int32_t kRecmgrKindRights = 12;
inline constexpr int32_t kRecmgrKindUsers = 13;
inline constexpr int32_t kRecmgrKindAttributes = 14;
inline constexpr int32_t kRecmgrKindDependencies = 15;
inline constexpr int32_t kRecmgrKindForeignKeys = 16;

// The caller's record that an operation making a catalogue cursor fills: its size (set
// by the caller, not checked), the cursor's handle, then a count or a column number and
// the column numbers to pass to RetrieveColumn.
struct RecmgrCursorInformation {
  int32_t size;
  int32_t handle;
  int32_t first;
  int32_t columns[10];
};
static_assert(sizeof(RecmgrCursorInformation) == 52);
