// The engine's 473-byte creation request of a dictionary file, built from its
// definition: record length, page size, key count, format version, file flags and one
// 16-byte segment per key segment.
//
// Pure function: thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recmgr/dict/dictionary_files.h"

inline constexpr size_t kCreationRequestSize = 473;

// Fills `request` (zeroed first). Segments beyond what the request holds are not
// written; the definitions hold far fewer.
void RecmgrBuildCreationRequest(const DictionaryFileDefinition& definition, uint16_t pageSize, uint8_t version,
                                uint8_t (&request)[kCreationRequestSize]);
