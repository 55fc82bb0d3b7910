// handleBackupOn: the ON command ('A'), which puts every data file the engine has open
// and every file of the include list, less those of the exclude list, into continuous
// operation with one engine request, and records the files the engine accepted in the
// file table and the durable list. A real per-file failure takes every recorded file
// out again.
//
// It holds the on/off lock for its whole run, so ON and OFF never overlap; STATUS and
// the intercepted opens may see state 0 while it is still gathering files. Blocks on
// the engine, the management interface, the disk and the log.
#pragma once

#include <cstdint>

#include "platform/vcde/hook_abi.h"

// Writes the reply into `command` (the command's request block, which the caller has
// recognised as ON) and its status field; returns that status (0, or 22 when the data
// length leaves no room for a reply), 0 for a state outside 0-3 (no reply), or the
// engine's status of a start request without files that the engine answered with a
// status ON does not name.
uint16_t handleBackupOn(vcde::hook::EngineRequestBlock* command);
