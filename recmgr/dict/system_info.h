// CSystemInfo: the base of every dictionary collection's element (one cached row or
// group of rows). The collection owns its elements and deletes them through the
// virtual destructor; find by name reads name(), find by id reads tableId().
#pragma once

#include <cstdint>

#include "recmgr/recmgr_allocated.h"

class CSystemInfo : public RecmgrAllocated {
 public:
  virtual ~CSystemInfo() = default;
  // The element's terminated, trimmed name.
  virtual const char* name() const = 0;
  // The 16-bit table id of the table the element describes; -1 for elements that
  // describe no table.
  virtual int32_t tableId() const { return -1; }

 protected:
  CSystemInfo() = default;
};
