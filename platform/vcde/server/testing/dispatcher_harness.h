// DispatcherHarness: a test fixture that runs record requests through a real
// dispatcher as the server runs them. It owns a stand-in root (its C:\data folder made
// in SetUp), the open-file and session tables and the dispatcher; call() builds the
// wire request, converts it to the engine's request and dispatches it. Also the one-key
// file spec the engine's tests create; the byte forms of texts and file names come with
// the scratch dispatcher.
//
// One test thread at a time; call() blocks on the disk as the dispatcher does.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/vcde/server/engine_request.h"
#include "platform/vcde/server/record_dispatcher.h"
#include "platform/vcde/server/session.h"
#include "platform/vcde/server/session_table.h"
#include "platform/vcde/server/testing/scratch_dispatcher.h"
#include "platform/vcde/store/open_file_table.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/record_request.h"
#include "platform/win32/testing/temp_root.h"

namespace vcde::server::testing {

class DispatcherHarness : public ::testing::Test {
 public:
  using Block = std::array<uint8_t, 128>;

  // The process id of call()'s requests unless given, and the one-key file's layout.
  static constexpr pid_t kPid = 4242;
  static constexpr uint16_t kRecordLength = 32;
  static constexpr uint16_t kKeyLength = 8;

  // A request's status and the engine request as the dispatcher left it.
  struct Answer {
    uint16_t status;
    EngineRequest block;
    std::string text() const { return std::string(block.data.begin(), block.data.begin() + block.dataLength); }
    std::vector<uint8_t> data() const {
      return std::vector<uint8_t>(block.data.begin(), block.data.begin() + block.dataLength);
    }
  };

  // A create's data: records of kRecordLength bytes, pages of 512, one bytewise key of
  // kKeyLength bytes from the first byte; `version` as the spec's version byte.
  static std::vector<uint8_t> oneKeySpec(uint8_t version = 0) {
    store::FileSpec spec =
        store::testing::makeSpec(kRecordLength, 512, {{store::testing::bytewiseSegment(1, kKeyLength)}});
    spec.version = version;
    return spec.serialise();
  }

 protected:
  // `identityMark`: byte 12 of every client identity call() sends (0: left zero).
  explicit DispatcherHarness(uint8_t identityMark = 0) : identityMark_(identityMark) {}

  void SetUp() override { ASSERT_EQ(::mkdir((root_.drive_c() + "/data").c_str(), 0700), 0); }

  // One request through the same conversion the server uses: the client identity's
  // last byte is `client`, an empty `keyBytes` is sent with key length 255, and the
  // data buffer is at least as large as `data`. Code page UTF-8.
  Answer call(uint32_t op, int32_t key, const Block& pos, std::vector<uint8_t> data = {},
              uint32_t dataBufferSize = 0, std::vector<uint8_t> keyBytes = {}, uint8_t client = 1,
              pid_t pid = kPid) {
    wire::RecordRequest r;
    r.op = op;
    r.keyNumber = key;
    r.positionBlock = pos;
    ClientIdentity id{};
    id[12] = identityMark_;
    id[15] = client;
    std::copy(id.begin(), id.end(), r.clientRecord.begin() + 16);
    r.data = std::move(data);
    r.dataBufferSize = std::max<uint32_t>(dataBufferSize, uint32_t(r.data.size()));
    r.keyBufferSize = 255;
    r.keyLength = keyBytes.empty() ? 255 : uint32_t(keyBytes.size());
    r.key = std::move(keyBytes);
    EngineRequest block = EngineRequest::fromWire(r);
    uint16_t status = dispatcher_.dispatch(block, pid, wire::kCodePageUtf8);
    return {status, std::move(block)};
  }

  vqwin::testing::TempRoot root_;
  store::OpenFileTable files_;
  SessionTable sessions_;
  RecordDispatcher dispatcher_{sessions_, files_};

 private:
  uint8_t identityMark_;
};

}  // namespace vcde::server::testing
