// The engine services on the fake engine host: the fields of each request, the
// client records, the encoding names, the reply writer and the name query's bounds.
#include "backup/eventhook/engine_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backup/eventhook/testing/fake_engine_host.h"
#include "platform/vcde/owner_name_scramble.h"

namespace {

using sweh::testing::ClientId;
using sweh::testing::FakeEngineHost;
using sweh::testing::HostCall;
using sweh::testing::InterceptedRequest;
using vcde::hook::EngineRequestBlock;
using vcde::hook::HOOK_BUILD_CLIENT_REQUEST;
using vcde::hook::HOOK_BUILD_REQUEST;
using vcde::hook::HOOK_EXECUTE_REQUEST;
using vcde::hook::HOOK_RELEASE_REQUEST;

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }
ClientId idOf(const uint8_t* record) {
  ClientId id;
  std::memcpy(id.data(), record, id.size());
  return id;
}
void putWord(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

// A command 'A' as the backup API sends it, with a position block of its own bytes.
struct Command : InterceptedRequest {
  Command() : InterceptedRequest(42, -1, {'A', 0}, 2) {
    for (size_t i = 0; i < vcde::hook::kPositionBlockSize; ++i) posBlock()[i] = uint8_t(i * 7 + 1);
  }
};

class EngineServicesTest : public ::testing::Test {
 protected:
  FakeEngineHost host_;
  uint8_t pos_[vcde::hook::kPositionBlockSize] = {9, 8, 7};
};

TEST_F(EngineServicesTest, ClientRecordsCarryTheirTagsAndTheOwnOneTheProcessId) {
  int32_t status = -1;
  queryExtendedStatusFlag(pos_, &status);
  const ClientId context = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'S', 'W', 0, 3};
  EXPECT_EQ(idOf(g_contextClientId), context);
  const uint32_t pid = uint32_t(::getpid());
  const ClientId own = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(pid), uint8_t(pid >> 8), 'S', 'W', 0, 2};
  EXPECT_EQ(idOf(g_ownClientId), own);
  EXPECT_EQ(g_ownClientIdFilled, 1);
  ASSERT_EQ(host_.count(HOOK_BUILD_REQUEST), 1u);
  EXPECT_EQ(host_.calls(HOOK_BUILD_REQUEST)[0].clientId, own);
}

// Start (key 4) and end (key 6): built through 0x8112 on the caller's copy, which keeps
// the intercepted client, with a copy of its position block.
TEST_F(EngineServicesTest, ContinuousOperationRequestsActForTheCommandsClient) {
  struct Case {
    const char* name;
    int32_t (*run)(EngineRequestBlock*, uint8_t*, uint32_t);
    int32_t key;
  };
  for (const Case& c : {Case{"start", &startContinuousOperation, 4}, Case{"end", &endContinuousOperation, 6}}) {
    SCOPED_TRACE(c.name);
    host_.clearCalls();
    Command command;
    EngineRequestBlock copy;
    std::memcpy(&copy, command.block(), sizeof copy);
    std::vector<uint8_t> list = text("\"C:\\A.DAT\"");
    list.resize(list.size() + 9, 0);
    host_.execute = [](EngineRequestBlock*) -> uint16_t { return 85; };
    EXPECT_EQ(c.run(&copy, list.data(), uint32_t(list.size())), 85);

    const std::vector<HostCall> calls = host_.calls();
    ASSERT_EQ(calls.size(), 3u);
    const HostCall& build = calls[0];
    EXPECT_EQ(build.service, HOOK_BUILD_CLIENT_REQUEST);
    EXPECT_EQ(build.op, 42u);
    EXPECT_EQ(build.keyNumber, c.key);
    EXPECT_EQ(build.data, list);
    EXPECT_EQ(build.dataAddress, list.data());
    EXPECT_EQ(build.dataLen, list.size());
    EXPECT_TRUE(build.dataLenPointed);
    EXPECT_TRUE(build.key.empty());
    EXPECT_EQ(build.clientId, idOf(g_contextClientId));
    EXPECT_EQ(0, std::memcmp(build.posBlock.data(), command.posBlock(), build.posBlock.size()));
    EXPECT_NE(build.posBlockAddress, command.posBlock());
    EXPECT_EQ(calls[1].service, HOOK_EXECUTE_REQUEST);
    EXPECT_EQ(calls[1].client, command.block()->client) << "the client context is the command's";
    EXPECT_EQ(calls[1].keyNumber, c.key);
    EXPECT_EQ(calls[2].service, HOOK_RELEASE_REQUEST);
  }
}

// An answer that a client library copied without its zero ends at its data length,
// not at the end of the list that was sent.
TEST_F(EngineServicesTest, AContinuousOperationAnswerEndsAtItsDataLength) {
  for (auto run : {&startContinuousOperation, &endContinuousOperation}) {
    Command command;
    EngineRequestBlock copy;
    std::memcpy(&copy, command.block(), sizeof copy);
    std::vector<uint8_t> list = text("\"C:\\A.DAT\",\"C:\\B.DAT\"");
    list.resize(list.size() + 18, 0);
    const std::string answer = "\"C:\\B.DAT\"2";
    host_.execute = [&](EngineRequestBlock* block) -> uint16_t {
      std::memcpy(block->data, answer.data(), answer.size());
      *block->dataLen = uint32_t(answer.size());
      return 2;
    };
    EXPECT_EQ(run(&copy, list.data(), uint32_t(list.size())), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data())), answer);
  }
}

TEST_F(EngineServicesTest, NameQueryRunsOnAChangedCopyOfTheOpen) {
  InterceptedRequest open(0, 0, {}, 0);
  std::memcpy(open.block()->key, "C:\\A.DAT", 9);
  *open.block()->keyLen = 9;
  open.posBlock()[5] = 0x55;
  host_.execute = [](EngineRequestBlock* b) -> uint16_t {
    uint8_t* reply = b->data;
    putWord(reply + 4, 1);
    putWord(reply + 8, 8);
    std::memcpy(reply + 12, "C:\\A.DAT", 8);
    *b->dataLen = 20;
    return 0;
  };
  char name[1041] = "junk";
  EXPECT_EQ(getOpenedFileName(open.block(), name, sizeof name), 0);
  EXPECT_STREQ(name, "C:\\A.DAT");

  EXPECT_EQ(host_.count(HOOK_BUILD_REQUEST) + host_.count(HOOK_BUILD_CLIENT_REQUEST), 0u);
  EXPECT_EQ(host_.count(HOOK_RELEASE_REQUEST), 0u);
  const std::vector<HostCall> runs = host_.calls(HOOK_EXECUTE_REQUEST);
  ASSERT_EQ(runs.size(), 1u);
  const HostCall& query = runs[0];
  EXPECT_EQ(query.op, 65u);
  EXPECT_EQ(query.keyNumber, 0);
  EXPECT_EQ(query.dataLen, 1064u);
  EXPECT_EQ(query.dataBufSize, 1064u);
  std::vector<uint8_t> asked(1064, 0);
  std::memcpy(asked.data(), "ExSt", 4);
  putWord(asked.data() + 4, 1);
  putWord(asked.data() + 12, 1);
  EXPECT_EQ(query.data, asked);
  EXPECT_EQ(query.key, text(std::string("C:\\A.DAT", 9))) << "the open's key travels unchanged";
  EXPECT_EQ(query.client, open.block()->client);
  EXPECT_EQ(query.posBlock[5], 0x55);
  EXPECT_NE(query.posBlockAddress, open.posBlock());
  EXPECT_EQ(open.block()->op, 0u) << "the intercepted block is not changed";
}

// The reply: words at 4 and 8, the answered length, and the bound of the copy.
TEST_F(EngineServicesTest, NameQueryReplyIsReadWithinItsBounds) {
  struct Case {
    const char* name;
    uint32_t namesReturned;
    uint32_t nameLength;
    size_t filled;       // name bytes written at 12, none of them a zero
    uint32_t dataLenOut;
    size_t destSize;
    int32_t result;
    size_t copied;
  };
  const Case cases[] = {
      {"no name length, engine 0", 1, 0, 5, 17, 1041, -1, 0},
      {"names returned not 1", 2, 5, 5, 17, 1041, -1, 0},
      {"1052 bytes without a zero, ample destination", 1, 1052, 1052, 1064, 2000, 0, 1052},
      {"1052 bytes cut to the destination", 1, 1052, 1052, 1064, 1041, 0, 1040},
      {"answered length ends the name", 1, 5, 40, 17, 1041, 0, 5},
      {"no room for a name", 1, 5, 40, 12, 1041, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterceptedRequest open(0, 0, {}, 0);
    host_.execute = [&](EngineRequestBlock* b) -> uint16_t {
      uint8_t* reply = b->data;
      putWord(reply + 4, c.namesReturned);
      putWord(reply + 8, c.nameLength);
      std::memset(reply + 12, 'n', c.filled);
      *b->dataLen = c.dataLenOut;
      return 0;
    };
    std::vector<char> dest(c.destSize, 'x');
    ASSERT_EQ(getOpenedFileName(open.block(), dest.data(), dest.size()), c.result);
    if (c.result == 0) {
      EXPECT_EQ(std::string(dest.data()), std::string(c.copied, 'n'));
    }
  }
}

TEST_F(EngineServicesTest, NameQueryReturnsTheEnginesStatus) {
  InterceptedRequest open(0, 0, {}, 0);
  host_.execute = [](EngineRequestBlock*) -> uint16_t { return 62; };
  char dest[16] = "kept";
  EXPECT_EQ(getOpenedFileName(open.block(), dest, sizeof dest), 62);
  EXPECT_STREQ(dest, "kept");
}

TEST_F(EngineServicesTest, ExtendedStatusFlagRequestAndAnswers) {
  struct Case {
    const char* name;
    uint16_t engine;
    uint8_t flags;
    int32_t result;
  };
  for (const Case& c : {Case{"flag set", 0, 0x08, 1}, Case{"flag clear", 0, 0x04, 0},
                        Case{"engine answers 7", 7, 0x08, 0}}) {
    SCOPED_TRACE(c.name);
    host_.clearCalls();
    host_.execute = [&](EngineRequestBlock* b) -> uint16_t {
      b->data[16] = c.flags;
      return c.engine;
    };
    int32_t status = -1;
    EXPECT_EQ(queryExtendedStatusFlag(pos_, &status), c.result);
    EXPECT_EQ(status, c.engine);
  }
  const HostCall build = host_.calls(HOOK_BUILD_REQUEST).at(0);
  EXPECT_EQ(build.op, 65u);
  EXPECT_EQ(build.posBlockAddress, pos_);
  std::vector<uint8_t> asked(20, 0);
  std::memcpy(asked.data(), "ExSt", 4);
  asked[4] = 4;
  EXPECT_EQ(build.data, asked);
  EXPECT_EQ(build.dataLen, 20u);
  EXPECT_TRUE(build.key.empty());
  EXPECT_EQ(build.keyNumber, 0);
  EXPECT_EQ(host_.count(HOOK_RELEASE_REQUEST), 1u);
}

TEST_F(EngineServicesTest, CloseFileRequest) {
  host_.execute = [](EngineRequestBlock*) -> uint16_t { return 3; };
  EXPECT_EQ(closeFile(pos_), 3);
  const HostCall build = host_.calls(HOOK_BUILD_REQUEST).at(0);
  EXPECT_EQ(build.op, 1u);
  EXPECT_EQ(build.posBlockAddress, pos_);
  EXPECT_EQ(build.dataAddress, nullptr);
  EXPECT_EQ(build.dataLen, 0u);
  EXPECT_TRUE(build.key.empty());
  EXPECT_EQ(build.keyNumber, 0);
  EXPECT_EQ(build.clientId, idOf(g_ownClientId));
  EXPECT_EQ(host_.count(HOOK_RELEASE_REQUEST), 1u);
}

// The engine's answer to the file query: the owner name scrambled in 0-8 and the
// version byte in 9.
uint16_t answerOwner(EngineRequestBlock* b, const char* owner) {
  if (b->op != 14) return 0;
  uint8_t* reply = b->data;
  std::memcpy(reply, owner, 8);
  vcde::scrambleOwnerName(reply);
  reply[9] = 0x5A;
  *b->dataLen = 10;
  return 0;
}

TEST_F(EngineServicesTest, AccessTokenRequestGivesThePlainNameAndThreeZeros) {
  host_.execute = [](EngineRequestBlock* b) { return answerOwner(b, "OWNER12 "); };
  uint8_t buffer[11];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(getFileAccessToken("C:\\DATA\\A.DAT", buffer, sizeof buffer), 0);
  const uint8_t credential[11] = {'O', 'W', 'N', 'E', 'R', '1', '2', ' ', 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(buffer, credential, sizeof buffer));

  const HostCall build = host_.calls(HOOK_BUILD_REQUEST).at(0);
  EXPECT_EQ(build.op, 14u);
  EXPECT_EQ(build.keyNumber, -126);
  EXPECT_EQ(build.data, std::vector<uint8_t>(11, 0)) << "the buffer is cleared first";
  EXPECT_EQ(build.dataAddress, buffer);
  EXPECT_EQ(build.dataLen, 11u);
  EXPECT_EQ(build.key, text(std::string("C:\\DATA\\A.DAT", 14)));
  EXPECT_EQ(build.posBlock, (std::array<uint8_t, 128>{}));
  EXPECT_NE(build.posBlockAddress, nullptr);
  EXPECT_EQ(build.clientId, idOf(g_ownClientId));
}

TEST_F(EngineServicesTest, OpenSendsTheCredentialOnlyAfterAGoodFileQuery) {
  struct Case {
    const char* name;
    uint16_t queryStatus;
    std::vector<uint8_t> data;
  };
  const Case cases[] = {
      {"good query", 0, {'S', 'E', 'C', 'R', 'E', 'T', ' ', ' ', 0, 0, 0}},
      {"failed query", 12, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.clearCalls();
    host_.execute = [&](EngineRequestBlock* b) -> uint16_t {
      if (b->op == 14) return c.queryStatus ? c.queryStatus : answerOwner(b, "SECRET  ");
      return 0;
    };
    const char name[] = "C:\\DATA\\B.DAT";
    EXPECT_EQ(openFile(pos_, name, sizeof name), 0);
    const std::vector<HostCall> builds = host_.calls(HOOK_BUILD_REQUEST);
    ASSERT_EQ(builds.size(), 2u);
    const HostCall& open = builds[1];
    EXPECT_EQ(open.op, 0u);
    EXPECT_EQ(open.posBlockAddress, pos_);
    EXPECT_EQ(open.data, c.data);
    EXPECT_EQ(open.dataLen, c.data.size());
    EXPECT_EQ(open.key, text(std::string(name, sizeof name)));
    EXPECT_EQ(open.keyNumber, 0);
    EXPECT_EQ(open.clientId, idOf(g_ownClientId));
    EXPECT_EQ(host_.count(HOOK_RELEASE_REQUEST), 2u);
  }
}

TEST_F(EngineServicesTest, AFailedBuildIsReturnedAndNothingRuns) {
  host_.build = [](const HostCall&) { return 3; };
  uint8_t buffer[11];
  int32_t status = 0;
  Command command;
  EngineRequestBlock copy;
  std::memcpy(&copy, command.block(), sizeof copy);
  uint8_t list[2] = {};
  const std::vector<std::pair<const char*, std::function<int32_t()>>> requests = {
      {"start", [&] { return startContinuousOperation(&copy, list, 1); }},
      {"end", [&] { return endContinuousOperation(&copy, list, 1); }},
      {"extended status", [&] { queryExtendedStatusFlag(pos_, &status); return status; }},
      {"close", [&] { return closeFile(pos_); }},
      {"access token", [&] { return getFileAccessToken("C:\\A", buffer, sizeof buffer); }},
      {"open", [&] { return openFile(pos_, "C:\\A", 5); }},
  };
  for (const auto& [name, run] : requests) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run(), 3);
  }
  EXPECT_EQ(host_.count(HOOK_EXECUTE_REQUEST), 0u);
  EXPECT_EQ(host_.count(HOOK_RELEASE_REQUEST), 0u);
}

TEST_F(EngineServicesTest, EncodingNamesByCodePage) {
  struct Case {
    uint32_t codePage;
    int32_t result;
    const char16_t* name;
  };
  const Case cases[] = {{8, 0, u"UTF-8"},       {16, 0, u"UTF-16LE"}, {17, 0, u"UTF-16BE"},
                        {32, 0, u"UTF-32LE"},   {33, 0, u"UTF-32BE"}, {437, 0, u"CP437"},
                        {932, 0, u"CP932"},     {1252, 0, u"CP1252"}, {850, 0, nullptr},
                        {0, 0, nullptr},        {8, 1, nullptr}};
  InterceptedRequest request(0, 0, {}, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    host_.codePage = [&](const EngineRequestBlock* b, uint32_t* cp) {
      EXPECT_EQ(b, request.block());
      *cp = c.codePage;
      return c.result;
    };
    const char16_t* name = getEngineEncodingName(request.block());
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      EXPECT_EQ(std::u16string(name ? name : u"(none)"), c.name);
    }
  }
}

TEST_F(EngineServicesTest, BackupReplyNeedsRoomForTwoBytes) {
  struct Case {
    uint32_t dataLen;
    uint16_t result;
    std::vector<uint8_t> data;
    uint32_t dataLenAfter;
  };
  const Case cases[] = {
      {1, 22, {'A', 'x', 'y'}, 1},
      {0, 22, {'A', 'x', 'y'}, 0},
      {2, 0, {'1', 0, 'y'}, 2},
      {3, 0, {'1', 0, 'y'}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataLen);
    InterceptedRequest command(42, -1, {'A', 'x', 'y'}, c.dataLen);
    EXPECT_EQ(writeBackupReply(command.block(), BackupReplyChar::kOnWithErrors), c.result);
    EXPECT_EQ(command.data(), c.data);
    EXPECT_EQ(command.dataLen(), c.dataLenAfter);
  }
}

}  // namespace
