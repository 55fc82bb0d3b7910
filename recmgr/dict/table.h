// CTable: the base of every cursor object. It keeps the cursor kind, the owning object
// (the database for the dictionary collections) and the position (0 before the first
// row; row n is current at position n), closes by destruction and answers its info
// and kind; the row walk belongs to the classes below it. A cursor handed to a caller
// takes a cursor handle, which its destruction removes.
//
// Used by one thread at a time.
#pragma once

#include <cstdint>

#include "recmgr/dict/recmgr_table.h"
#include "recmgr/recmgr_allocated.h"

class CTable : public IRecmgrTable, public RecmgrAllocated {
 public:
  CTable(const CTable&) = delete;
  CTable& operator=(const CTable&) = delete;

  int32_t Close() override;
  int32_t GetInfo(void* record) override;
  int32_t GetKind() override { return m_kind; }

  int32_t position() const { return m_position; }
  // A new cursor handle for this object (kept until it is destroyed); throws
  // std::bad_alloc.
  uint32_t TakeHandle();
  uint32_t handle() const { return m_handle; }

 protected:
  CTable(int32_t kind, void* owner) : m_kind(kind), m_owner(owner) {}
  virtual ~CTable();

  int32_t m_kind;
  void* m_owner;
  int32_t m_position = 0;
  uint32_t m_handle = 0;
};
