// ScratchDispatcher: a real dispatcher on a stand-in root of its own (with its C:\data
// folder), for the fuzz entries that feed record requests to the engine without a
// test framework. call() builds the wire request, converts it to the engine's request
// as the server does and dispatches it; the reply is the request as the dispatcher
// left it. Also the byte forms of texts and file names that requests carry.
//
// One thread at a time; call() blocks on the disk as the dispatcher does.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/record_dispatcher.h"
#include "platform/vcde/server/session_table.h"
#include "platform/vcde/store/open_file_table.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/record_request.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::server::testing {

// The bytes of `text`, without a terminator.
inline std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A file name as a request's key buffer carries it: the bytes and a zero.
inline std::vector<uint8_t> nameOf(const std::string& path) {
  std::vector<uint8_t> name = bytesOf(path);
  name.push_back(0);
  return name;
}

struct ScratchDispatcher {
  using Block = std::array<uint8_t, wire::kPositionBlockSize>;

  vqwin::testing::TempRoot root;
  store::OpenFileTable files;
  SessionTable sessions;
  RecordDispatcher dispatcher{sessions, files};

  ScratchDispatcher() { ::mkdir((root.drive_c() + "/data").c_str(), 0700); }

  // One request of client 1, process 4242, code page UTF-8; the data buffer is at least
  // as large as `data`, the key buffer 255 bytes; `status` (or null) receives the answer.
  EngineRequest call(uint32_t op, int32_t key, const Block& pos, std::vector<uint8_t> data, uint32_t room,
                     std::vector<uint8_t> keyBytes, uint16_t* status = nullptr) {
    wire::RecordRequest r;
    r.op = op;
    r.keyNumber = key;
    r.positionBlock = pos;
    r.clientRecord[31] = 1;
    r.data = std::move(data);
    r.dataBufferSize = std::max<uint32_t>(room, uint32_t(r.data.size()));
    r.keyBufferSize = 255;
    r.keyLength = uint32_t(keyBytes.size());
    r.key = std::move(keyBytes);
    EngineRequest request = EngineRequest::fromWire(r);
    uint16_t answered = dispatcher.dispatch(request, 4242, wire::kCodePageUtf8);
    if (status) *status = answered;
    return request;
  }
};

}  // namespace vcde::server::testing
