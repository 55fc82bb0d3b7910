// handleBackupOff: the OFF command ('B'), which ends continuous operation for every
// file the handler put into it and turns backup mode off; endContinuousOperationForAll,
// with which a failed ON takes its files out again.
//
// OFF takes the on/off lock and, once the state is "turning off", waits for the opens
// in progress to drain, sleeping in 100 ms steps of the sleeper set here, before it
// sends the one end request. Thread-safe; blocks on the lock, the wait and the engine.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vcde/hook_abi.h"

// The pause between two looks at the opens in progress; tests count the steps.
using OffWaitSleeper = std::function<void(uint32_t milliseconds)>;
inline constexpr uint32_t kOffWaitStepMs = 100;
// Replaces the sleeper (a null one restores the real sleep). Set it before OFF runs.
void setOffWaitSleeper(OffWaitSleeper sleeper);

// Writes the reply into `command` (recognised as OFF) and its status field; returns
// that status: 0, or 22 when the data length leaves no room for a reply; 0 and no
// reply for a state outside 0-3. vq::ResultException when the on/off lock cannot be
// made.
uint16_t handleBackupOff(vcde::hook::EngineRequestBlock* command);

// Ends continuous operation for every file of the file table in the name of
// `command`'s client, then deletes the durable list and clears the table whatever the
// engine answered. Leaves the state, the error flag and the reply alone; a
// class-library exception on the way is swallowed.
void endContinuousOperationForAll(const vcde::hook::EngineRequestBlock* command);
