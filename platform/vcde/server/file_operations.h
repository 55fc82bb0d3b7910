// Op 14, the record manager's operations on whole files, by key number: 0 creates a
// file over any existing one, -1 (255) creates one unless it exists (59), -126 (130)
// queries its owner name (file_query.h), -127 (129) renames the file the data buffer
// names to the key buffer's name, -128 (128) deletes the file the key buffer names;
// any other key answers 6.
//
// Create takes the create form in the data buffer (FileSpec: its checks answer 22,
// 24, 26-29, 45, 49) and a path whose folder is missing answers 35; a file that is
// held (open, in continuous operation or with a delta beside it) answers 85 to an
// overwrite, a delete and a rename. Names are the client's, zero-terminated, as an
// open takes them; a rename into a missing folder answers 35, onto another file 59,
// of a missing file 12. Plain functions: thread-safe; they block on the disk.
#pragma once

#include <cstdint>

#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/store/open_file_table.h"

namespace vcde::server {

uint16_t runFileOperation(EngineRequest& request, store::OpenFileTable& files);

}  // namespace vcde::server
