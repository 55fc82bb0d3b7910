// hookEventCallback: the callback the engine calls for every client request before it
// processes it, and the eight predicates by which it recognises backup commands and
// other clients' continuous-operation requests.
//
// Backup commands ('A' on, 'B' off, 'C' status) are answered with a reply character;
// an open that succeeds while backup mode is on puts the file into backup mode; other
// clients' continuous-operation requests are logged and, while backup mode is on,
// starts are refused. Everything else is handed on unchanged. The engine calls it on
// several threads at once; the dispatch takes no lock itself (ON and OFF take the
// on/off lock). Blocks while the engine answers the requests it hands on. Nothing
// escapes it: a failure answers '3' to a command whose reply can be written, else 101.
#pragma once

#include <cstdint>

#include "platform/vcde/hook_abi.h"

extern "C" uint32_t hookEventCallback(vcde::hook::EngineRequestBlock* request);

// Operation exactly 42, key number -1, a data buffer of at least one byte whose first
// byte is the command letter.
bool isBackupOnCommand(const vcde::hook::EngineRequestBlock* request);
bool isBackupOffCommand(const vcde::hook::EngineRequestBlock* request);
bool isBackupStatusCommand(const vcde::hook::EngineRequestBlock* request);

// Operation exactly 42 and key number 0, 1, 2, 5 or 6.
bool isStartCo(const vcde::hook::EngineRequestBlock* request);
bool isEndCoAll(const vcde::hook::EngineRequestBlock* request);
bool isEndCoSome(const vcde::hook::EngineRequestBlock* request);
bool isEndCoAllContinueOnError(const vcde::hook::EngineRequestBlock* request);
bool isEndCoSomeContinueOnError(const vcde::hook::EngineRequestBlock* request);
