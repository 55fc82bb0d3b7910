// A cursor closer for tests: records each operation 1 it runs (the cursor and the
// identity the frame was bound to) and unlinks the cursor from its client, as the close
// does. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "clcache/clients/client_table.h"
#include "clcache/request/client_record.h"
#include "clcache/request/cursor_record.h"
#include "clcache/request/request_frame.h"

class RecordingCursorCloser : public VcdeCursorCloser {
 public:
  struct Close {
    VcdeCursor* cursor;
    int16_t operation;
    std::array<uint8_t, 16> identity;
  };

  void closeCursor(VcdeRequestFrame& frame, VcdeCursor& cursor) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if ((cursor.stateFlags & 1) == 0 || cursor.closingState != 0) return;
    Close close{&cursor, 1, {}};
    std::memcpy(close.identity.data(), frame.clientIdentity, 16);
    closes_.push_back(close);
    VcdeClient* client = cursor.client;
    for (VcdeCursor** link = &client->firstCursor; *link != nullptr; link = &(*link)->nextOfClient) {
      if (*link == &cursor) {
        *link = cursor.nextOfClient;
        break;
      }
    }
    cursor.nextOfClient = nullptr;
    cursor.stateFlags = 0;
    --client->openCursors;
  }

  std::vector<Close> closes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closes_;
  }

 private:
  std::mutex mutex_;
  std::vector<Close> closes_;
};
