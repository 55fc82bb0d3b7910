// The X$Field row (32 bytes) as the columns catalogue writes it: id, table id, the name
// blank-padded to 20, type, offset, size, decimals and flags, little-endian.
//
// Pure function: thread-safe.
#pragma once

#include <cstdint>

struct RecmgrFieldRow {
  uint16_t id;
  uint16_t table;
  const char* name;
  uint8_t type;
  uint16_t offset;
  uint16_t size;
  uint8_t decimals;
  uint16_t flags;
};

// Writes the 32 bytes of `values` at `row`.
void RecmgrPackFieldRow(const RecmgrFieldRow& values, uint8_t* row);
