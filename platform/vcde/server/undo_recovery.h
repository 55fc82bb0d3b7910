// The roll-back at start: the journals that sessions left in the undo folder when the
// engine was killed inside their transactions are undone before any client is served.
//
// Each journal's records up to the first torn or damaged one are undone newest first,
// through the files' normal record calls (so a file in continuous operation records
// the undo in its delta, and a leftover delta is rolled in first), then the journal
// is removed. A file record names its file by the Windows path, which the stand-in's
// path mapping resolves as for any client; a change naming a file that is missing or
// does not open, or a slot that no longer holds what it names, is logged and skipped.
// Plain functions; they block on disk I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/vcde/store/open_file_table.h"

namespace vcde::server {

// Rolls back and removes every "*.undo" file in `folder`; a missing folder holds none.
void rollBackLeftoverJournals(store::OpenFileTable& files, const std::string& folder);

// Rolls back one journal's bytes (`name` for the log lines); answers the number of
// changes undone.
size_t rollBackJournal(store::OpenFileTable& files, std::span<const uint8_t> bytes, const std::string& name);

}  // namespace vcde::server
