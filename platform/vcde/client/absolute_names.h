// makeNamesAbsolute: the client library's side of file names. The engine runs in
// another process with its own current directory, so a relative path that a caller
// gives the open (op 0) or a file operation (op 14) in the key buffer, or as the old
// name of a rename (op 14, key -127) in the data buffer, is made absolute here with
// the calling process's current directory, in Windows form, before it is sent. A name
// is relative when it has no drive letter and no leading separator; locations in URI
// form ("tvrn:") and names that are not UTF-8 go as they are.
//
// Plain function: thread-safe; reads the current directory, blocks on nothing.
#pragma once

#include "platform/vcde/wire/record_request.h"

namespace vcde::client {

// Which of the request's buffers now hold another name than the caller's.
struct RewrittenNames {
  bool key = false;
  bool data = false;
};

RewrittenNames makeNamesAbsolute(wire::RecordRequest& request);

}  // namespace vcde::client
