// The product log "vlqr.log": a UTF-8 text file with a header and fixed columns,
// appended to by every process of the product. A named cross-process semaphore, named
// after the file's path, keeps the header check and each line whole.
//
// A VlqrLogHandle is made by VlqrLogOpen and owned by the caller through the pointer
// that the open fills and the last VlqrLogClose clears. One handle is used by one
// thread at a time; several handles (in one process or many) may write one file at
// once. VlqrLogWrite blocks while another writer holds the file's semaphore. No call
// lets an exception out; the module calling them has started the class library.
#pragma once

#include <cstdint>

#include "core/vq_core.h"

struct VlqrLogHandle;

// Opens the log `fileName` (null: "vlqr.log") in the product log directory
// (VlqrLogWriter::getLogDirectory) for the component `componentName` (null:
// "UNKNOWN"; padded with blanks to 10 characters), with the message set
// `messageSet` (optional). An empty file first gets the byte-order mark, the title
// and the ruler. A `*handle` already set is left as it is (answer 0). E_FAIL when
// anything fails: no handle is left and `*handle` is null.
VQRESULT VlqrLogOpen(VlqrLogHandle** handle, const char16_t* messageSet, const char16_t* componentName,
                     const char16_t* fileName);

// Appends one line of `text` (8-bit text in the default encoding) at `level`: 1
// information, 2 warning, 4 error (any other level gives a blank type). 0, or E_FAIL
// when the line could not be written.
VQRESULT VlqrLogWrite(VlqrLogHandle* handle, int32_t level, const char* text);

// Drops a reference; the last one closes the file, frees the handle and clears
// `*handle`. Answers 0.
VQRESULT VlqrLogClose(VlqrLogHandle** handle);
