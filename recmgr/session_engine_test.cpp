// The session exports and file data through the binding to the engine stand-in: what
// reaches the engine (its trace), and what transactions and savepoints make of a file
// written under the session's client identifier.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "recmgr/file_data.h"
#include "recmgr/handle_table.h"
#include "recmgr/rova_api.h"
#include "recmgr/session.h"
#include "recmgr/status_codes.h"
#include "recmgr/testing/recmgr_engine_fixture.h"
#include "recmgr/tvrn_file.h"

namespace {

using recmgr::testing::RecmgrEngineFixture;
using recmgr::testing::TraceLine;

// The length is given to the engine in the creation form and again on each insert and step, so the
// form, the buffers and the calls have to change together.
constexpr uint16_t kRecordLength = 16;
const char kPath[] = "C:\\db\\s.dat";

// Records of 16 bytes, pages of 512, one unique 4-byte unsigned key at 1.
std::array<uint8_t, 473> createForm() {
  // Two-byte numbers in the form lie low byte first: 0x02 in byte 3 is the high half of the page
  // size, 0x0200 or 512. The bytes not set here stay zero.
  std::array<uint8_t, 473> form{};
  form[0] = kRecordLength;
  form[3] = 0x02;
  form[4] = 1;
  form[16] = 1;
  form[18] = 4;
  form[21] = 0x01;
  form[26] = 14;
  return form;
}

// The number fills bytes 0 to 3, where the form puts the key, so two records with one number would
// collide on the unique key. Byte 4 is 1 for record 1 and 0 for record 100; byte 5 stays 0, which
// the field reads of the last test rely on.
std::array<uint8_t, kRecordLength> record(uint32_t number) {
  std::array<uint8_t, kRecordLength> r{};
  std::memcpy(r.data(), &number, 4);
  r[4] = uint8_t(number & 1);  // a flag byte: set on odd numbers
  return r;
}

size_t count(const std::vector<TraceLine>& lines, uint32_t op) {
  size_t n = 0;
  for (const TraceLine& l : lines) n += l.op == op;
  return n;
}

class SessionEngineTest : public RecmgrEngineFixture {
 protected:
  // The directory has to exist before a test creates its file at kPath.
  void SetUp() override {
    RecmgrEngineFixture::SetUp();
    std::filesystem::create_directories(hostPath("C:\\db\\"));
  }
  void TearDown() override {
    // Taking the allocation failure back first keeps one left set by a test from reaching the
    // fixture's teardown or the next test.
    RecmgrFailAllocationAfter(0);
    RecmgrEngineFixture::TearDown();
  }
  // EXPECT is used because ASSERT cannot return from a function with a result; a failed begin is
  // reported and the caller goes on with whatever the slot holds, 0 if it was not written.
  static uint32_t begin() {
    uint32_t handle = 0;
    EXPECT_EQ(RovaBeginSession(&handle, "alice", "pw", "DEMO"), 0);
    return handle;
  }
  // The cast relies on the table being asked for the session kind. Callers use the result without
  // a null check, so the handle must be that of a live session.
  static CSession* session(uint32_t handle) {
    return static_cast<CSession*>(RecmgrHandleFind(handle, RecmgrHandleKind::kSession));
  }
  // A new file at kPath, opened in `file` under the session's client identifier.
  static void createAndOpen(CTvrnFile& file, uint32_t handle) {
    // Sharing the session's client record is what puts the file's inserts inside the transactions
    // begun through the session's handle.
    file.Init(session(handle)->clientRecord());
    std::array<uint8_t, 473> form = createForm();
    // A failed ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_EQ(file.CreateFile(form.data(), kPath), 0);
    ASSERT_EQ(file.Open(nullptr, kPath, "", "", "", "", 0, nullptr), 0);
  }
  // The record numbers of the file in physical order.
  static std::vector<uint32_t> numbers(CTvrnFile& file) {
    std::vector<uint32_t> found;
    std::array<uint8_t, kRecordLength> r{};
    // Any status but 0 ends the walk, so an empty file gives an empty list, and a read error looks
    // like the end of the file.
    for (int32_t s = file.StepFirst(r.data(), kRecordLength, 0); s == 0; s = file.StepNext(r.data(), kRecordLength, 0)) {
      uint32_t n = 0;
      std::memcpy(&n, r.data(), 4);
      found.push_back(n);
    }
    return found;
  }
};

TEST_F(SessionEngineTest, BeginWritesAHandleIntoTheSlotAndEndStopsTheSession) {
  onWorker([&] {
    traceOn();
    // The slot is wider than a handle and filled with a pattern, so that a write of more than 4
    // bytes shows in the bytes behind it.
    std::array<uint8_t, 8> slot;
    slot.fill(0xAA);
    ASSERT_EQ(RovaBeginSession(slot.data(), "alice", "pw", "DEMO"), 0);
    uint32_t handle = 0;
    std::memcpy(&handle, slot.data(), 4);
    EXPECT_NE(handle, 0u);
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ(slot[i], 0xAA) << i;
    std::vector<TraceLine> lines = traceLines();
    EXPECT_EQ(count(lines, 28), 1u);
    EXPECT_EQ(count(lines, 25), 0u);

    ASSERT_EQ(RovaEndSession(handle), 0);
    lines = traceLines();
    EXPECT_EQ(count(lines, 25), 1u);
    EXPECT_EQ(count(lines, 28), 1u);
    size_t before = lines.size();

    // The ended handle, and handles never given, reach nothing at any session export.
    for (uint32_t h : {handle, 0u, 0xFFFFFFFFu, handle + 1, handle ^ 0x00100000u}) {
      // The 5 is a marker: a refused comparison must leave the caller's result as it was.
      int32_t result = 5;
      EXPECT_EQ(RovaEndSession(h), kRecmgrBadSessionHandle) << h;
      EXPECT_EQ(RovaSetSessionOption(h, 2, 8, 0), kRecmgrBadSessionHandle) << h;
      EXPECT_EQ(RovaSetTransact(h, 3, nullptr), kRecmgrBadSessionHandle) << h;
      EXPECT_EQ(RovaStringCompare(h, "a", nullptr, 0, "b", nullptr, nullptr, &result), kRecmgrBadSessionHandle) << h;
      EXPECT_EQ(result, 5);
    }
    EXPECT_EQ(traceLines().size(), before) << "no request for a handle that is no session";
    EXPECT_EQ(RovaBeginSession(nullptr, "alice", "pw", "DEMO"), kRecmgrNoHandleSlot);
    EXPECT_EQ(traceLines().size(), before) << "a null slot makes nothing";
  });
}

TEST_F(SessionEngineTest, TheSessionExportsForwardToTheSession) {
  onWorker([&] {
    uint32_t handle = begin();
    EXPECT_EQ(RovaSetSessionOption(handle, 3, reinterpret_cast<intptr_t>("DefaultDir,C:\\x"), 0), 0);
    // The option text carries name and value parted by a comma; the session keeps what follows it.
    EXPECT_STREQ(session(handle)->defaultDir(), "C:\\x");
    // Access modes 2 and 8 are taken by the option; 4 is neither, and is answered with a status of
    // its own.
    EXPECT_EQ(RovaSetSessionOption(handle, 2, 4, 0), kRecmgrOptionsIgnored);
    int32_t result = 0;
    EXPECT_EQ(RovaStringCompare(handle, "abc", nullptr, 0, "abd", nullptr, nullptr, &result), 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(RovaStringCompare(handle, "abc", nullptr, 0, "abd", nullptr, nullptr, nullptr), 0);

    // The first element holds the record's size in bytes, 11 times 4. The cursor's handle comes
    // back in the second.
    int32_t record[11] = {44};
    EXPECT_EQ(RovaGetTypeCatalogInfo(handle, 0, nullptr), kRecmgrNoHandleSlot);
    ASSERT_EQ(RovaGetTypeCatalogInfo(handle, 0, record), 0);
    const uint32_t cursor = uint32_t(record[1]);
    // The cursor calls pass 0 for the session and find the catalogue by the cursor handle alone.
    EXPECT_EQ(RovaMove(0, cursor, 0x80000000u, 0), 0);
    char name[16];
    EXPECT_EQ(RovaRetrieveColumn(0, cursor, 2, name, sizeof name, nullptr, 0), 0);
    EXPECT_STREQ(name, "BIT");
    EXPECT_EQ(RovaCloseTable(0, cursor), 0);
    EXPECT_EQ(RovaEndSession(handle), 0);
    EXPECT_EQ(RovaGetTypeCatalogInfo(handle, 0, record), kRecmgrBadSessionHandle) << "an ended session";
  });
}

TEST_F(SessionEngineTest, TransactCodesSendTheirRequests) {
  onWorker([&] {
    uint32_t handle = begin();
    traceOn();
    struct Case {
      int32_t accessMode;
      int32_t savepointFlag;
      int32_t code;
      uint32_t op;
    };
    // (The key length of 8 is the twin test's: the client interface sends only the 4
    // identifier bytes on.)
    const Case cases[] = {{2, 1, 3, 3019}, {8, 1, 3, 2319}, {8, 0, 3, 2419}, {2, 1, 6, 3019}};
    for (const Case& c : cases) {
      ASSERT_EQ(RovaSetSessionOption(handle, 2, c.accessMode, 0), 0);
      ASSERT_EQ(RovaSetSessionOption(handle, 6, c.savepointFlag, 0), 0);
      size_t before = traceLines().size();
      ASSERT_EQ(RovaSetTransact(handle, c.code, nullptr), 0);
      std::vector<TraceLine> lines = traceLines();
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back().op, c.op) << lines.back().text;
      // A nonzero identifier at level 0 shows that the engine's answer was stored with the level.
      // The commit below then empties the list, so the next case finds its own level at index 0.
      RecmgrSavepoint level{};
      ASSERT_TRUE(session(handle)->savepointAt(0, &level));
      uint32_t id = 0;
      std::memcpy(&id, level.identifier, 4);
      EXPECT_NE(id, 0u);
      ASSERT_EQ(RovaSetTransact(handle, 4, nullptr), 0);
      EXPECT_EQ(traceLines().back().op, 2020u);
    }
    size_t before = traceLines().size();
    EXPECT_EQ(RovaSetTransact(handle, 7, nullptr), 0);
    EXPECT_EQ(RovaSetTransact(handle, 2, nullptr), 0);
    // The last commit left no level, so the name matches none and the call is refused before a
    // request is made.
    EXPECT_EQ(RovaSetTransact(handle, 4, "SP2"), kRecmgrSavepointUnknown);
    EXPECT_EQ(traceLines().size(), before) << "nothing sent";
    ASSERT_EQ(RovaSetTransact(handle, 3, "SP1"), 0);
    // Names are matched without regard to case, so "sp1" collides with the open "SP1".
    EXPECT_EQ(RovaSetTransact(handle, 3, "sp1"), kRecmgrSavepointExists);
    EXPECT_EQ(RovaSetTransact(handle, 5, "SP1"), 0);
    EXPECT_EQ(RovaEndSession(handle), 0);
  });
}

TEST_F(SessionEngineTest, SavepointsUndoWhatFollowedThem) {
  // Steps: B begins (":NAME" a savepoint), I inserts the next record, R rolls back and
  // C commits (to ":NAME" when given).
  struct Case {
    std::vector<std::string> steps;
    std::vector<uint32_t> left;
    // Counted before the closing commit, whereas the records in `left` are read after it.
    int32_t levelsLeft;
  };
  // In the first case record 2 follows SP1, so rolling back to SP1 drops it and leaves the outer
  // level with record 1. In the last, committing SP1 hands record 2 to the transaction, and the
  // plain rollback then undoes both records.
  const Case cases[] = {
      {{"B", "I", "B:SP1", "I", "R:SP1"}, {1}, 1},
      {{"B", "I", "B:SP1", "I", "B:SP2", "I", "R:SP1"}, {1}, 1},
      {{"B", "I", "B:SP1", "I", "R"}, {}, 0},
      {{"B", "I", "B:SP1", "I", "C"}, {1, 2}, 0},
      {{"B", "I", "B:SP1", "I", "C:SP1", "R"}, {}, 0},
  };
  for (const Case& c : cases) {
    onWorker([&] {
      // Each case starts without the file, so its records number from 1 and nothing of the case
      // before is counted.
      std::filesystem::remove(hostPath(kPath));
      uint32_t handle = begin();
      CTvrnFile file;
      ASSERT_NO_FATAL_FAILURE(createAndOpen(file, handle));
      uint32_t next = 1;
      std::string trail;
      for (const std::string& step : c.steps) {
        trail += step + " ";
        // The name starts behind the colon: "B:SP1" gives "SP1", while a bare "B" gives null and
        // means the transaction itself.
        const char* name = step.size() > 2 ? step.c_str() + 2 : nullptr;
        int32_t status = 0;
        if (step[0] == 'I') {
          auto r = record(next++);
          status = file.Insert(r.data(), kRecordLength, 0);
        } else {
          status = RovaSetTransact(handle, step[0] == 'B' ? 3 : step[0] == 'C' ? 4 : 5, name);
        }
        ASSERT_EQ(status, 0) << trail;
      }
      EXPECT_EQ(session(handle)->savepointCount(), c.levelsLeft) << trail;
      if (c.levelsLeft) {
        // A commit without a name ends the levels still open, so the file is read with no
        // transaction pending.
        ASSERT_EQ(RovaSetTransact(handle, 4, nullptr), 0) << trail;
      }
      EXPECT_EQ(numbers(file), c.left) << trail;
      file.Close();
      EXPECT_EQ(RovaEndSession(handle), 0);
    });
  }
}

TEST_F(SessionEngineTest, ABeginWhoseLevelCannotBeKeptLeavesNoLevelInTheEngine) {
  onWorker([&] {
    uint32_t handle = begin();
    traceOn();
    // Set after the session is made, so that the failure strikes the begin. The engine has already
    // opened its level when the session finds no memory to record it, and the session must roll
    // that level back itself.
    RecmgrFailAllocationAfter(1);
    EXPECT_EQ(RovaSetTransact(handle, 3, nullptr), kRecmgrNoMemory);
    RecmgrFailAllocationAfter(0);
    std::vector<TraceLine> lines = traceLines();
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].op, 3019u);
    EXPECT_EQ(lines[1].op, 2021u) << lines[1].text;
    EXPECT_EQ(lines[1].key, 1) << "with its identifier: " << lines[1].text;
    EXPECT_EQ(lines[1].status, 0u) << lines[1].text;
    EXPECT_EQ(session(handle)->savepointCount(), 0);
    // Asked of the engine directly, since an empty savepoint list alone would not show that its
    // transaction is gone.
    EXPECT_EQ(session(handle)->file().EndTransaction(nullptr), 39) << "no transaction is left";
    EXPECT_EQ(RovaEndSession(handle), 0);
  });
}

TEST_F(SessionEngineTest, FileDataReadsInPhysicalAndKeyOrder) {
  onWorker([&] {
    uint32_t handle = begin();
    {
      CTvrnFile file;
      ASSERT_NO_FATAL_FAILURE(createAndOpen(file, handle));
      // Physical order 100 down to 1; key order 1 up to 100.
      for (uint32_t n = 100; n >= 1; --n) {
        auto r = record(n);
        ASSERT_EQ(file.Insert(r.data(), kRecordLength, 0), 0);
      }
      file.Close();
    }
    IRecmgrFileData* data = nullptr;
    ASSERT_EQ(session(handle)->CreateFileData(&data), 0);
    ASSERT_EQ(data->OpenPath(kPath, 0, nullptr), 0);
    auto numberNow = [&] {
      uint32_t n = 0;
      EXPECT_EQ(data->ReadField(&n, 0, 0, 4, 0), 0);
      return n;
    };
    // The first move sets the position and `step` repeats until a status other than 0, so a walk
    // that fails early shows as a short list.
    auto walk = [&](uint32_t from, uint32_t step) {
      std::vector<uint32_t> seen;
      for (int32_t s = data->Move(from); s == 0; s = data->Move(step)) seen.push_back(numberNow());
      return seen;
    };
    std::vector<uint32_t> down, up;
    for (uint32_t n = 100; n >= 1; --n) down.push_back(n);
    for (uint32_t n = 1; n <= 100; ++n) up.push_back(n);
    EXPECT_EQ(walk(0x80000000, 0), down);
    EXPECT_EQ(walk(0xC0000000, 0xF0000000), up);
    // From here the same moves follow key 0 instead of the physical order, which turns the two
    // expected lists round.
    EXPECT_EQ(data->SetKey(0), 0);
    EXPECT_EQ(walk(0x80000000, 1), up);
    EXPECT_EQ(walk(0xC0000000, 0xF0000000), down);

    // On record 1 (odd): the flag byte at 4 is set, the byte at 5 is not.
    ASSERT_EQ(data->Move(0x80000000), 0);
    std::array<uint8_t, 8> flags;
    flags.fill(0xEE);
    // With 0x59 as the last argument a one-byte field is read as a flag: a nonzero byte stores
    // 0x59, a zero byte stores 0. The second argument is the index in the output, so index 4 keeps
    // its fill.
    EXPECT_EQ(data->ReadField(flags.data(), 2, 4, 1, 0x59), 0);
    EXPECT_EQ(data->ReadField(flags.data(), 3, 5, 1, 0x59), 0);
    EXPECT_EQ(flags[2], 0x59);
    EXPECT_EQ(flags[3], 0x00);
    EXPECT_EQ(flags[4], 0xEE);
    // Bit 0x8000 copies even one byte.
    EXPECT_EQ(data->ReadField(flags.data(), 0, 4, 1, 0x8059), 0);
    EXPECT_EQ(flags[0], 0x01);

    // Copies stop at the buffer's end; a reopen keeps the buffer.
    auto* fileData = static_cast<CFileData*>(data);
    const uint8_t* buffer = fileData->recordBuffer();
    EXPECT_EQ(fileData->bufferLength(), 4096);
    std::vector<uint8_t> out(64, 0xEE);
    // From offset 4090 the 4096-byte buffer has 6 bytes left, so out[0] to out[5] are written and
    // out[6] keeps its fill, though 64 were asked for.
    EXPECT_EQ(data->ReadField(out.data(), 0, 4090, 64, 0), 0);
    EXPECT_EQ(out[5], 0x00);
    EXPECT_EQ(out[6], 0xEE);
    // An offset past the buffer or below 0 is no error: the call answers 0 and copies nothing into
    // out[6].
    EXPECT_EQ(data->ReadField(out.data(), 0, 5000, 64, 0), 0);
    EXPECT_EQ(data->ReadField(out.data(), 0, -1, 64, 0), 0);
    EXPECT_EQ(out[6], 0xEE);
    // Opened again without a close between; the pointer compared below must still be the one taken
    // before.
    ASSERT_EQ(data->OpenPath(kPath, 0, nullptr), 0);
    EXPECT_EQ(fileData->recordBuffer(), buffer);
    EXPECT_EQ(data->Close(), 0);
    EXPECT_EQ(RovaEndSession(handle), 0);
  });
}

}  // namespace
