// The management library's per-process state: one lazy connection to the engine and
// the snapshot of open-file names that handle -1 reads (libw64zmi.so's only state).
//
// Thread-safe: every call takes the one lock, also across the round trip to the engine
// (the library keeps one connection, and the event handler calls it from one thread at
// a time anyway). Calls that ask the engine block until it answers or the connection
// fails; a connection found dead is replaced once per call, so an engine restart costs
// no failure. Statuses as zmi_protocol.h.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcde/zmi/zmi_fields.h"
#include "platform/vcde/zmi/zmi_protocol.h"

namespace vcde::zmi {

class ZmiClient {
 public:
  ZmiClient() = default;
  ~ZmiClient();
  ZmiClient(const ZmiClient&) = delete;
  ZmiClient& operator=(const ZmiClient&) = delete;

  uint16_t start();
  uint16_t takeSnapshot(uint32_t& count);
  // The row's UTF-8 bytes and NUL into `buf` of `len` bytes; `len` becomes the size.
  uint16_t copyName(uint32_t index, uint32_t& len, char* buf);
  void freeSnapshot();
  // Closes the connection and drops the snapshot.
  void reset();
  // An entry of code 10 on with its arguments (the server first); on status 0,
  // `answer` holds the reply's fields. A reply that is not well formed answers 7004.
  uint16_t call(EntryCode entry, const Fields& arguments, Fields* answer);

  // The process's one instance.
  static ZmiClient& instance();

 private:
  // One request to the engine; on status 0, `reply` holds the payload after the
  // status word.
  uint16_t ask(EntryCode entry, std::vector<uint8_t>& reply);
  uint16_t ask(const std::vector<uint8_t>& payload, std::vector<uint8_t>& reply);
  // One round trip on the current connection; false when the connection failed.
  bool exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& frame);
  void closeConnection();

  std::mutex mutex_;
  int fd_ = -1;                                       // guarded by mutex_
  std::optional<std::vector<std::string>> snapshot_;  // guarded by mutex_
};

}  // namespace vcde::zmi
