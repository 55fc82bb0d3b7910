// The engine as a process among client processes: files shared by several clients
// and surviving restarts and kills, long records, owner names and the security record
// through the client library, the backup command through vcdectl, the clean stop,
// cursors of a client that ends, the management view, and random frames.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/owner_name_scramble.h"
#include "platform/vcde/ctl/engine_file.h"
#include "platform/vcde/ctl/test_records.h"
#include "platform/vcde/testing/engine_process.h"
#include "platform/vcde/wire/frame.h"
#include "platform/vcde/wire/record_request.h"
#include "platform/vcde/zmi/zmi_api.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace {

using vcde::ctl::EngineFile;
using vcde::ctl::makeRecord;

constexpr uint16_t kRecordLength = 40;
constexpr uint16_t kKeyLength = 16;  // the records' tag: seed, then index
const std::string kFile = "C:\\data\\shared.dat";

std::string vcdectl() { return vqwin::testing::program_folder() + "/vcdectl"; }

// The records of seeds 1..n, in key order.
std::vector<std::vector<uint8_t>> expectedRecords(uint32_t seeds, uint32_t perSeed) {
  std::vector<std::vector<uint8_t>> all;
  for (uint32_t s = 1; s <= seeds; ++s) {
    for (uint32_t i = 0; i < perSeed; ++i) all.push_back(makeRecord(s, i, kRecordLength));
  }
  return all;
}

uint32_t countRecords(EngineFile& file) {
  std::vector<uint8_t> record(kRecordLength);
  uint32_t count = 0;
  for (uint16_t s = file.first(record); s == 0; s = file.next(record)) ++count;
  return count;
}

// Runs vcdectl and answers its exit code; its standard output lands in `out`.
int runVcdectl(const std::vector<std::string>& args, const std::string& outFile, std::string* out) {
  vqwin::testing::HostChild child(vcdectl(), args, outFile, "");
  int code = child.wait();
  *out = vqwin::testing::read_file(outFile);
  return code;
}

// One cursor of a client through vcdeID, with the buffers of each call its own.
class ClientCursor {
 public:
  struct Answer {
    uint16_t status;
    std::vector<uint8_t> data;  // data length out bytes
  };
  // `room` is the data-buffer size (at least the data sent); `key` the key buffer.
  Answer call(uint32_t op, int32_t keyNumber, std::vector<uint8_t> data = {}, uint32_t room = 0,
              std::vector<uint8_t> key = {}) {
    uint32_t dataLength = uint32_t(data.size());
    data.resize(std::max<size_t>(room, data.size()));
    uint32_t keyLength = uint32_t(key.size());
    key.resize(255);
    uint16_t status = vcdeID(op, position_.data(), data.data(), &dataLength, uint32_t(data.size()), key.data(),
                             &keyLength, 255, keyNumber, client_.data());
    data.resize(std::min<size_t>(dataLength, data.size()));
    return {status, std::move(data)};
  }
  static std::vector<uint8_t> name(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  }
  uint16_t open(const std::string& path, std::vector<uint8_t> owner = {}, int32_t mode = 0) {
    return call(0, mode, std::move(owner), 0, name(path)).status;
  }

 private:
  std::array<uint8_t, 128> position_{};
  std::array<uint8_t, 32> client_{};
};

// A create form: a fixed part of 5 bytes with a 2-byte unsigned key at 1, variable
// records, pages of 512 (the dictionary's attribute file).
std::vector<uint8_t> attributeFileForm() {
  std::vector<uint8_t> form(473, 0);
  vcde::wire::putU16(form.data(), 5);
  vcde::wire::putU16(form.data() + 2, 512);
  form[4] = 1;
  vcde::wire::putU16(form.data() + 10, 0x0001);
  vcde::wire::putU16(form.data() + 16, 1);
  vcde::wire::putU16(form.data() + 18, 2);
  vcde::wire::putU16(form.data() + 20, 0x0100);
  form[26] = 14;
  return form;
}

std::vector<uint8_t> longRecord(uint16_t id, size_t length) {
  std::vector<uint8_t> r = makeRecord(id, uint32_t(length), length);
  vcde::wire::putU16(r.data(), id);
  return r;
}

class EngineProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir((root_.drive_c() + "/data").c_str(), 0700), 0);
    ASSERT_TRUE(engine_.start()) << engine_.log();
  }
  std::string outFile(const char* name) const { return root_.path() + "/" + name + ".out"; }

  vqwin::testing::TempRoot root_;
  vcde::testing::EngineProcess engine_{root_};
};

TEST_F(EngineProcessTest, TwoClientsWriteOneFileAtOnceAndAThirdReadsItAllAfterARestart) {
  constexpr uint32_t kPerClient = 300;
  std::vector<std::unique_ptr<vqwin::testing::HostChild>> clients;
  for (uint32_t seed : {1u, 2u}) {
    clients.push_back(std::make_unique<vqwin::testing::HostChild>([seed] {
      uint16_t created = EngineFile::create(kFile, kRecordLength, kKeyLength);
      if (created != 0 && created != 59) return 10;  // the other may have made it first
      EngineFile file;
      if (file.open(kFile) != 0) return 11;
      for (uint32_t i = 0; i < kPerClient; ++i) {
        if (file.insert(makeRecord(seed, i, kRecordLength)) != 0) return 12;
      }
      return countRecords(file) >= kPerClient ? 0 : 13;
    }));
  }
  for (auto& c : clients) EXPECT_EQ(c->wait(), 0);

  ASSERT_EQ(engine_.stop(), 0);
  ASSERT_TRUE(engine_.start());
  std::string out;
  ASSERT_EQ(runVcdectl({"read", kFile}, outFile("read"), &out), 0) << out;
  EXPECT_EQ(out, "records=600 sha256=" + vcde::ctl::digestOfRecords(expectedRecords(2, kPerClient)) + "\n");
}

TEST_F(EngineProcessTest, TheBackupCommandThroughVcdectl) {
  std::string out;
  EXPECT_EQ(runVcdectl({"raw", "42", "-1", "--text", "A", "--datalen", "2"}, outFile("raw"), &out), 0);
  EXPECT_EQ(out, "status=0 datalen=2 data=4100\n");
  ASSERT_EQ(engine_.stop(), 0);
  EXPECT_EQ(runVcdectl({"raw", "42", "-1", "--text", "A", "--datalen", "2"}, outFile("raw"), &out), 1);
  EXPECT_EQ(out, "status=3019 datalen=2 data=4100\n");
}

TEST_F(EngineProcessTest, EveryWayOfStoppingKeepsTheCompletedWrites) {
  ASSERT_EQ(EngineFile::create(kFile, kRecordLength, kKeyLength), 0);
  uint32_t written = 0;
  auto writeSome = [&](uint32_t seed) {
    EngineFile file;
    ASSERT_EQ(file.open(kFile), 0);
    for (uint32_t i = 0; i < 50; ++i, ++written) ASSERT_EQ(file.insert(makeRecord(seed, i, kRecordLength)), 0);
    // The file stays open across the stop.
    std::string out;
    if (seed == 1) {
      EXPECT_EQ(engine_.stop(), 0) << "SIGTERM ends the engine with 0";
    } else if (seed == 2) {
      ASSERT_EQ(runVcdectl({"shutdown"}, outFile("shutdown"), &out), 0) << out;
      EXPECT_EQ(out, "stopped pid=" + std::to_string(engine_.pid()) + "\n");
      EXPECT_EQ(engine_.stop(), 0) << "the engine had ended by itself with 0";
    } else {
      engine_.kill();
    }
    ASSERT_TRUE(engine_.start());
  };
  for (uint32_t seed : {1u, 2u, 3u}) writeSome(seed);
  EngineFile file;
  ASSERT_EQ(file.open(kFile), 0);
  EXPECT_EQ(countRecords(file), written);
}

// Records of 2,053 and 100,000 bytes and a 52-byte security record written through the
// client library read back byte for byte after a restart; in continuous operation the
// data file keeps its SHA-256 until the end, while the records change.
TEST_F(EngineProcessTest, LongRecordsAndTheSecurityRecordSurviveARestartAndContinuousOperation) {
  const std::string path = "C:\\data\\attrib.ddf", host = root_.drive_c() + "/data/attrib.ddf";
  std::vector<uint8_t> binding(52);
  for (size_t i = 0; i < binding.size(); ++i) binding[i] = uint8_t(7 * i + 1);
  {
    ClientCursor file;
    ASSERT_EQ(file.call(14, -1, attributeFileForm(), 0, ClientCursor::name(path)).status, 0);
    ASSERT_EQ(file.open(path), 0);
    ASSERT_EQ(file.call(2, 0, longRecord(1, 2053)).status, 0);
    ASSERT_EQ(file.call(2, 0, longRecord(2, 100000)).status, 0);
    ASSERT_EQ(file.call(41, 0, binding).status, 0);
  }
  ASSERT_EQ(engine_.stop(), 0);
  ASSERT_TRUE(engine_.start());
  ClientCursor file;
  ASSERT_EQ(file.open(path), 0);
  EXPECT_EQ(file.call(41, -5, {}, 248).data, binding);
  EXPECT_EQ(file.call(5, 0, {}, 131072, {2, 0}).data, longRecord(2, 100000));
  ClientCursor::Answer part = file.call(33, 0, {}, 1000);
  EXPECT_EQ(part.status, 22);
  const std::vector<uint8_t> first = longRecord(1, 2053);
  EXPECT_EQ(part.data, std::vector<uint8_t>(first.begin(), first.begin() + 1000));

  auto digest = [&] {
    std::string bytes = vqwin::testing::read_file(host);
    return vcde::ctl::digestOfRecords({std::vector<uint8_t>(bytes.begin(), bytes.end())});
  };
  const std::string pristine = digest();
  std::string out;
  ASSERT_EQ(runVcdectl({"co-start", path}, outFile("co-start"), &out), 0) << out;
  ASSERT_EQ(file.call(3, 0, longRecord(1, 30000)).status, 0) << "the current record: 1";
  ASSERT_EQ(file.call(2, 0, longRecord(3, 2053)).status, 0);
  EXPECT_EQ(digest(), pristine);
  EXPECT_EQ(file.call(5, 0, {}, 131072, {1, 0}).data, longRecord(1, 30000));
  ASSERT_EQ(runVcdectl({"co-end", path}, outFile("co-end"), &out), 0) << out;
  EXPECT_NE(digest(), pristine);
  ASSERT_EQ(engine_.stop(), 0);
  ASSERT_TRUE(engine_.start());
  ClientCursor again;
  ASSERT_EQ(again.open(path), 0);
  EXPECT_EQ(again.call(5, 0, {}, 131072, {1, 0}).data, longRecord(1, 30000));
  EXPECT_EQ(again.call(5, 0, {}, 131072, {3, 0}).data, longRecord(3, 2053));
  EXPECT_EQ(again.call(5, 0, {}, 131072, {2, 0}).data, longRecord(2, 100000));
}

// Owner names set through the client library: the query unscrambles to the name, an
// open without it writes nothing, a wrong one is refused; the name shows in no dump
// and no engine log line.
// The library's chunk descriptors: pieces written from and read into the caller's
// memory, which the client library turns into inline requests.
TEST_F(EngineProcessTest, ALongValueInPiecesThroughTheClientLibrary) {
  const std::string path = "C:\\data\\notes.ddf";
  ClientCursor file;
  ASSERT_EQ(file.call(14, -1, attributeFileForm(), 0, ClientCursor::name(path)).status, 0);
  ASSERT_EQ(file.open(path), 0);
  ASSERT_EQ(file.call(2, 0, longRecord(1, 5)).status, 0);
  std::vector<uint8_t> position = file.call(22, 0, {}, 4).data;
  ASSERT_EQ(position.size(), 4u);
  std::vector<uint8_t> value(10000);
  for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i * 13 + i / 200);
  uint32_t offset = 0;
  for (uint32_t piece : {4096u, 4096u, 1808u}) {
    std::vector<uint8_t> descriptor(1608, 0);
    vcde::wire::putU32(descriptor.data(), 0x80000001);
    vcde::wire::putU32(descriptor.data() + 4, 1);
    vcde::wire::putU32(descriptor.data() + 8, 5 + offset);
    vcde::wire::putU32(descriptor.data() + 12, piece);
    vcde::wire::putU64(descriptor.data() + 16, uint64_t(uintptr_t(value.data() + offset)));
    ClientCursor::Answer written = file.call(53, 254, descriptor);
    ASSERT_EQ(written.status, 0);
    EXPECT_EQ(written.data.size(), 1608u) << "the caller keeps the data length it sent";
    offset += piece;
  }
  std::vector<uint8_t> back(10000, 0);
  for (uint32_t at = 0; at < 10000; at += 4096) {
    std::vector<uint8_t> descriptor(28, 0);
    std::copy(position.begin(), position.end(), descriptor.begin());
    vcde::wire::putU32(descriptor.data() + 4, 0x80000001);
    vcde::wire::putU32(descriptor.data() + 8, 1);
    vcde::wire::putU32(descriptor.data() + 12, 5 + at);
    vcde::wire::putU32(descriptor.data() + 16, 4096);
    vcde::wire::putU64(descriptor.data() + 20, uint64_t(uintptr_t(back.data() + at)));
    std::vector<uint8_t> scratch = descriptor;
    ClientCursor::Answer read = file.call(23, 254, descriptor, 1612);
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(std::vector<uint8_t>(read.data.begin(), read.data.begin() + 28), scratch) << "the buffer stays";
  }
  EXPECT_EQ(back, value);
  std::vector<uint8_t> inlineRead(20, 0);
  std::copy(position.begin(), position.end(), inlineRead.begin());
  vcde::wire::putU32(inlineRead.data() + 4, 0x80000000);
  vcde::wire::putU32(inlineRead.data() + 8, 1);
  vcde::wire::putU32(inlineRead.data() + 12, 5 + 9000);
  vcde::wire::putU32(inlineRead.data() + 16, 4096);
  ClientCursor::Answer tail = file.call(23, 254, inlineRead, 4096);
  ASSERT_EQ(tail.status, 0);
  EXPECT_EQ(tail.data, std::vector<uint8_t>(value.begin() + 9000, value.end()));
}

TEST_F(EngineProcessTest, OwnerNamesThroughTheClientLibrary) {
  const std::string path = "C:\\data\\owned.dat";
  ASSERT_EQ(EngineFile::create(path, kRecordLength, kKeyLength), 0);
  ClientCursor owner;
  ASSERT_EQ(owner.open(path), 0);
  ASSERT_EQ(owner.call(29, 1, ClientCursor::name("__NS____"), 0, ClientCursor::name("__NS____")).status, 0);
  ClientCursor::Answer query = owner.call(14, -126, std::vector<uint8_t>(10, 0xFF), 10, ClientCursor::name(path));
  ASSERT_EQ(query.status, 0);
  ASSERT_EQ(query.data.size(), 10u);
  uint8_t area[vcde::kOwnerNameAreaBytes];
  std::memcpy(area, query.data.data(), sizeof area);
  vcde::unscrambleOwnerName(area);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area)), "__NS____");
  EXPECT_EQ(query.data[9], 0x60) << "the version byte";

  ClientCursor reader;
  ASSERT_EQ(reader.open(path), 0);
  EXPECT_EQ(reader.call(2, 0, makeRecord(1, 1, kRecordLength)).status, 46);
  ClientCursor wrong;
  EXPECT_EQ(wrong.open(path, ClientCursor::name("__NS___X")), 51);
  EXPECT_EQ(owner.call(29, 1, ClientCursor::name("CANARY7"), 0, ClientCursor::name("CANARY7")).status, 51);
  EXPECT_EQ(owner.call(29, 1, ClientCursor::name("NINEBYTES"), 0, ClientCursor::name("NINEBYTES")).status, 51);
  EXPECT_EQ(reader.call(30, 0).status, 51) << "a read-only cursor";
  ASSERT_EQ(owner.call(30, 0).status, 0);
  ASSERT_EQ(owner.call(29, 0, ClientCursor::name("CANARY7"), 0, ClientCursor::name("CANARY7")).status, 0);

  std::string out;
  ASSERT_EQ(runVcdectl({"dump", path, "--records", "5"}, outFile("dump"), &out), 0) << out;
  EXPECT_NE(out.find("owner=set mode=0"), std::string::npos) << out;
  EXPECT_EQ(out.find("CANARY7"), std::string::npos) << out;
  EXPECT_EQ(out.find(vcde::ctl::toHex(std::vector<uint8_t>{'C', 'A', 'N', 'A', 'R', 'Y', '7'})), std::string::npos);
  ASSERT_EQ(engine_.stop(), 0);
  EXPECT_EQ(engine_.log().find("CANARY7"), std::string::npos) << engine_.log();
}

// Locations in URI form open the file they name; another host, a relative file of the
// system database and an unmapped drive are refused with their statuses.
TEST_F(EngineProcessTest, LocationsOpenTheFileTheyName) {
  ASSERT_EQ(EngineFile::create("C:\\x.dat", kRecordLength, kKeyLength), 0);
  const struct {
    const char* name;
    uint16_t status;
  } cases[] = {
      {"tvrn:///<SYSTEM>?file=C:\\x.dat&prompt=no", 0},
      {"TVRN://localhost/%3CSYSTEM%3E?FILE=C%3A%5Cx.dat", 0},
      {"tvrn:///<SYSTEM>?file=x.dat", 11},
      {"tvrn://elsewhere/<SYSTEM>?file=C:\\x.dat", 12},
      {"Q:\\x.dat", 11},
  };
  std::vector<ClientCursor> cursors(std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cursors[i].open(cases[i].name), cases[i].status) << cases[i].name;
  uint32_t count = 0;
  ASSERT_EQ(VlGetOpenFilesData(-1, &count), 0);
  EXPECT_EQ(count, 2u) << "the two locations hold C:\\x.dat open";
}

// The version records follow `vcdectl set version`; the trace shows a session's open,
// insert and close as three lines, and an owner name set meanwhile appears in no trace
// line and no engine log line.
TEST_F(EngineProcessTest, VersionRecordsAndTheTraceThroughTheClientLibrary) {
  ASSERT_EQ(EngineFile::create(kFile, kRecordLength, kKeyLength), 0);
  std::string out;
  ASSERT_EQ(runVcdectl({"set", "version", "11.30.N", "0.0.0", "11.30.T"}, outFile("version"), &out), 0) << out;
  ClientCursor cursor;
  ClientCursor::Answer version = cursor.call(26, 0, {}, 15);
  ASSERT_EQ(version.status, 0);
  EXPECT_EQ(version.data, (std::vector<uint8_t>{11, 0, 30, 0, 'N', 0, 0, 0, 0, 0, 11, 0, 30, 0, 'T'}));

  ASSERT_EQ(runVcdectl({"trace", "on"}, outFile("trace-on"), &out), 0) << out;
  ASSERT_EQ(cursor.open(kFile), 0);
  ASSERT_EQ(cursor.call(2, 0, makeRecord(1, 1, kRecordLength)).status, 0);
  ASSERT_EQ(cursor.call(1, 0).status, 0);
  ASSERT_EQ(runVcdectl({"trace", "dump"}, outFile("trace-dump"), &out), 0) << out;
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 3u) << out;
  const std::string tail = " status=0 ext=0 path=" + kFile;
  EXPECT_EQ(lines[0].rfind("op=0 key=0 datalen=0/0 ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("op=2 key=0 datalen=40/40 ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("op=1 key=0 datalen=0/0 ", 0), 0u) << lines[2];
  for (const std::string& line : lines) EXPECT_TRUE(line.ends_with(tail)) << line;

  ASSERT_EQ(cursor.open(kFile), 0);
  ASSERT_EQ(cursor.call(29, 0, ClientCursor::name("CANARY9"), 0, ClientCursor::name("CANARY9")).status, 0);
  ClientCursor owner;
  ASSERT_EQ(owner.open(kFile, ClientCursor::name("CANARY9")), 0);
  ASSERT_EQ(runVcdectl({"trace", "dump"}, outFile("trace-owner"), &out), 0) << out;
  EXPECT_NE(out.find("op=29 key=0 datalen=8/"), std::string::npos) << out;
  EXPECT_EQ(out.find("CANARY9"), std::string::npos) << out;
  EXPECT_EQ(out.find(vcde::ctl::toHex(std::vector<uint8_t>{'C', 'A', 'N', 'A', 'R', 'Y', '9'})), std::string::npos);
  ASSERT_EQ(engine_.stop(), 0);
  EXPECT_EQ(engine_.log().find("CANARY9"), std::string::npos) << engine_.log();
}

// One engine per root, whatever socket a second one is pointed at: it exits at once
// with status 3, names the root and the engine that serves it, and leaves that one
// serving on its socket.
TEST_F(EngineProcessTest, ASecondEngineOnTheRootExitsAtOnceNamingTheOneThatServes) {
  ASSERT_EQ(EngineFile::create(kFile, kRecordLength, kKeyLength), 0);
  const std::string program = vqwin::testing::program_folder() + "/vcde";
  for (const std::string& socket : {engine_.socketPath(), root_.path() + "/other.sock"}) {
    SCOPED_TRACE(socket);
    ::setenv("VCDE_SOCKET", socket.c_str(), 1);
    vqwin::testing::HostChild second(program, {}, outFile("second"), outFile("second-err"));
    ::setenv("VCDE_SOCKET", engine_.socketPath().c_str(), 1);
    const pid_t secondPid = second.pid();
    EXPECT_EQ(second.wait(), 3);
    std::string said = vqwin::testing::read_file(outFile("second-err"));
    EXPECT_EQ(said, "vcde[" + std::to_string(secondPid) + "]: the root " + root_.path() +
                        " is served by the engine pid=" + std::to_string(engine_.pid()) + "; not started\n");
    EXPECT_FALSE(vqwin::testing::host_exists(root_.path() + "/other.sock"));
    pid_t answering = 0;
    EXPECT_TRUE(vcde::testing::EngineProcess::answers(engine_.socketPath(), &answering));
    EXPECT_EQ(answering, engine_.pid());
  }
  EngineFile file;
  EXPECT_EQ(file.open(kFile), 0) << "the first engine serves on";
}

TEST_F(EngineProcessTest, TheCursorsOfAClientThatEndsAreClosed) {
  ASSERT_EQ(EngineFile::create(kFile, kRecordLength, kKeyLength), 0);
  EngineFile mine;
  ASSERT_EQ(mine.open(kFile), 0);
  uint32_t count = 0;
  ASSERT_EQ(VlGetOpenFilesData(-1, &count), 0);
  ASSERT_EQ(count, 1u);
  vqwin::testing::HostChild child([] {
    EngineFile file;
    if (file.open(kFile) != 0 || file.open("c:\\DATA\\shared.dat") != 0) return 1;
    _exit(0);  // without closing anything
  });
  ASSERT_EQ(child.wait(), 0);
  // The engine notices the closed connection on its own thread.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    ASSERT_EQ(VlGetOpenFilesData(-1, &count), 0);
  } while (count != 1 && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(count, 1u);
}

// Each cursor is one row, named by its file's spelling on disk however it was opened.
TEST_F(EngineProcessTest, TheManagementViewListsEveryCursorUnderItsFilesName) {
  ASSERT_EQ(EngineFile::create(kFile, kRecordLength, kKeyLength), 0);
  EngineFile first, second;
  ASSERT_EQ(first.open("C:\\Data\\Shared.dat"), 0);
  ASSERT_EQ(second.open("c:/data/../data/SHARED.DAT"), 0);
  uint32_t count = 0;
  ASSERT_EQ(VlGetOpenFilesData(-1, &count), 0);
  ASSERT_EQ(count, 2u);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < count; ++i) {
    char name[300];
    uint32_t length = sizeof name;
    ASSERT_EQ(VlGetOpenFileName(-1, i, &length, name), 0);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>(2, "C:\\data\\shared.dat")));
  EXPECT_EQ(VlFreeOpenFilesData(-1), 0);
}

// Random frames of every kind and size, and valid requests with random fields, never
// bring the engine down: afterwards it still answers and stops cleanly.
TEST_F(EngineProcessTest, RandomFramesNeverCrashTheEngine) {
  ASSERT_EQ(EngineFile::create(kFile, kRecordLength, kKeyLength), 0);
  EngineFile file;
  ASSERT_EQ(file.open(kFile), 0);
  ASSERT_EQ(file.insert(makeRecord(1, 1, kRecordLength)), 0);

  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto below = [&](uint32_t n) { return uint32_t(random() % n); };
  auto bytes = [&](size_t n) {
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = uint8_t(random());
    return b;
  };
  // A position block the engine filled, for requests that reach a real cursor.
  std::array<uint8_t, 128> realBlock{};
  {
    std::array<uint8_t, 255> key{};
    std::memcpy(key.data(), kFile.data(), kFile.size());
    uint32_t keyLength = uint32_t(kFile.size() + 1), dataLength = 0;
    std::array<uint8_t, 32> client{};
    ASSERT_EQ(vcdeID(0, realBlock.data(), nullptr, &dataLength, 0, key.data(), &keyLength, 255, 0, client.data()),
              0);
  }

  int fd = -1;
  for (int n = 0; n < 4000; ++n) {
    if (fd < 0) {
      fd = vcde::wire::connectTo(engine_.socketPath());
      ASSERT_GE(fd, 0) << "after frame " << n;
    }
    std::vector<uint8_t> frame;
    bool mutated = false;
    switch (below(4)) {
      case 0:  // any kind, any payload
        frame = vcde::wire::makeRequestFrame(vcde::wire::FrameKind(below(6)), bytes(below(600)));
        break;
      case 1:
      case 2: {  // a well-formed record request with random fields
        vcde::wire::RecordRequest r;
        r.op = below(3) == 0 ? random() : below(100) + 100 * below(3);
        r.keyNumber = int32_t(below(3) == 0 ? random() : below(12) - 6);
        r.dataBufferSize = below(4) == 0 ? random() : below(2000);
        r.keyBufferSize = below(4) == 0 ? random() : below(300);
        r.keyLength = below(4) == 0 ? random() : below(300);
        r.data = bytes(below(3) == 0 ? below(1100) : below(40));
        if (r.data.size() >= 4 && below(2)) std::memcpy(r.data.data(), "ExSt", 4);
        if (r.data.size() >= 8 && below(2)) vcde::wire::putU32(r.data.data() + 4, below(6));
        r.positionBlock = realBlock;
        if (below(2)) r.positionBlock[below(24)] ^= uint8_t(1 << below(8));
        r.key = bytes(std::min({r.keyLength, r.keyBufferSize, 300u}));  // past 300: a frame that disagrees
        if (r.op % 100 == 14 && int8_t(r.keyNumber) == -127) {
          std::string old = "C:\\data\\f" + std::to_string(below(20));  // a rename's old name
          r.data.assign(old.begin(), old.end());
          r.data.push_back(0);
        }
        if (r.op % 100 == 14 || r.op % 100 == 0 || r.op % 100 == 64) {
          // File names stay on drive C: the test must not make files elsewhere.
          std::string name = "C:\\data\\f" + std::to_string(below(20));
          r.keyLength = uint32_t(name.size() + 1);
          r.keyBufferSize = 255;
          r.key.assign(name.begin(), name.end());
          r.key.push_back(0);
        }
        frame = r.encode();
        break;
      }
      default: {  // a valid request with bytes flipped anywhere, the header too
        vcde::wire::RecordRequest r;
        r.op = below(70);
        r.data = bytes(below(64));
        r.positionBlock = realBlock;
        frame = r.encode();
        for (uint32_t flips = 1 + below(4); flips > 0; --flips) frame[below(uint32_t(frame.size()))] ^= uint8_t(random());
        if (below(8) == 0) frame.resize(below(uint32_t(frame.size())));  // torn
        mutated = true;
        break;
      }
    }
    bool sent = vcde::wire::sendFrame(fd, frame);
    // A mutated length may leave the engine waiting for bytes that never come: the
    // peer then ends its side, and the engine must see the end and let go.
    if (mutated) ::shutdown(fd, SHUT_WR);
    std::vector<uint8_t> reply;
    bool answered = sent && vcde::wire::receiveFrame(fd, reply, vcde::wire::kReplyHeaderSize, 1u << 24) ==
                                vcde::wire::ReceiveResult::kOk;
    if (!answered || mutated) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd >= 0) ::close(fd);

  EXPECT_TRUE(vcde::testing::EngineProcess::answers(engine_.socketPath()));
  EXPECT_EQ(file.close(), 0) << "the first cursor is unharmed";
  EXPECT_EQ(engine_.stop(), 0);
  std::string log = engine_.log();
  EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
  EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
}

}  // namespace
