// handleBackupStatus: the STATUS command ('C'), which reports the backup state and the
// error flag and changes neither.
//
// It does not take the on/off lock, so it answers at once also while ON or OFF run.
// Thread-safe; blocks only while its log entry is written.
#pragma once

#include <cstdint>

#include "platform/vcde/hook_abi.h"

// Writes the reply into `command` (the command's request block, which the caller has
// recognised as STATUS) and its status field; returns that status: 0, or 22 when the
// data length leaves no room for a reply.
uint16_t handleBackupStatus(vcde::hook::EngineRequestBlock* command);
