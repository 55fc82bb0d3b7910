// vq::text::charset::CodePageTable: the process's table of Windows code pages, found
// by canonical name, by alias or by code-page number written in decimal ("1252"), each
// key upper-cased; CodePageEntry is one record.
//
// Built once at library start-up (buildCodePageTable) and deleted at shut-down
// (destroy), both under the library's global lock; read-only in between, so lookups
// take no lock and must not race start-up or shut-down. Nothing blocks except on the global lock.
#pragma once

#include <cstdint>

#include "classlib/str1.h"

namespace vq::text::charset {

struct CodePageEntry {
  const char16_t* name;  // canonical name
  int32_t codePage;      // Windows code-page number
  int32_t reserved;      // always 0
};

class CodePageTable {
 public:
  CodePageTable() = delete;

  // Builds the table unless it exists.
  static void buildCodePageTable();
  // The record of an upper-cased key, or null (also when there is no table).
  static const CodePageEntry* find(const Str1& key);
  // Library shut-down. Harmless when there is none.
  static void destroy();
};

}  // namespace vq::text::charset
