/*
 * Tests the list of open files: the name hash, finding and creating records, mutex names, the
 * reset, the removal rule and the invalidation of a server's files. Most tests work on the list
 * directly and hold its mutex around find, create and remove, while the others go through
 * FileRequest opens. A record's life is followed through the list's count and the memory tracker's
 * count for the file tag, which should fall together. Page counts and server fields are set by
 * hand to stand for users that the tests do not create.
 */
#include "clcache/files/file_list/afl.h"

#include <gtest/gtest.h>

#include "clcache/files/file_list/testing/file_list_fixture.h"
#include "clcache/support/messages/testing/message_twins.h"

namespace {

uint32_t recordsCounted(FileListEngine& engine) { return engine.base.tags.count(engine.list.fileTag); }

TEST(AflNameHash, SquaresTheRunningSumAndSkipsBackslashes) {
  // Both values fit a square divided by 16 and cut to a whole number: 65 * 65 = 4225 gives 264 for
  // "A", then 264 + 66 = 330 and 330 * 330 = 108900 give 6806 for "AB".
  EXPECT_EQ(AflNameHash("A"), 264u);
  EXPECT_EQ(AflNameHash("AB"), 6806u);
  // The two names differ in their backslashes alone, so they share a hash; the next test uses them
  // as a collision.
  EXPECT_EQ(AflNameHash("C:\\DATA\\X.DAT"), 5692u);
  EXPECT_EQ(AflNameHash("C:DATAX.DAT"), 5692u);
  EXPECT_EQ(AflNameHash(""), 0u);
}

TEST(AflCreate, NamesSharingABucketStayTwoRecordsEachFoundByItsOwnName) {
  FileListEngine engine;
  VcdeFileList& list = engine.list;
  TestRequest request(TestIdentity(1, "AA").data());
  VcdeRequestFrame& frame = request.frame;
  VcdeOpenFile* made[2] = {};
  const char* names[2] = {"C:\\DATA\\X.DAT", "C:DATAX.DAT"};
  list.lock();
  for (int i = 0; i < 2; ++i) {
    uint32_t bucket = 0;
    // A miss still hands back the bucket, which AflCreate then takes, so the name need not be
    // hashed again. The list stays locked from the find to the create, so no other record of that
    // name can come in between.
    EXPECT_EQ(AflFind(list, frame, names[i], &bucket), nullptr);
    EXPECT_EQ(bucket, 5692u);
    ASSERT_EQ(AflCreate(list, frame, names[i], &made[i], bucket), 0);
  }
  for (int i = 0; i < 2; ++i) {
    uint32_t bucket = 0;
    EXPECT_EQ(AflFind(list, frame, names[i], &bucket), made[i]) << names[i];
    EXPECT_STREQ(made[i]->name, names[i]);
  }
  uint32_t bucket = 0;
  // A trailing space makes it a different name: the lookup does not trim.
  EXPECT_EQ(AflFind(list, frame, "C:\\DATA\\X.DAT ", &bucket), nullptr);
  EXPECT_EQ(list.count, 2u);
  EXPECT_EQ(recordsCounted(engine), 2u);
  EXPECT_NE(made[0]->handle, made[1]->handle);
  EXPECT_EQ(made[0]->segmentHandleCount, 4u);
  AflRemove(list, made[0]);
  // Removing one record must leave the other reachable in the bucket they shared.
  EXPECT_EQ(AflFind(list, frame, names[1], &bucket), made[1]);
  AflRemove(list, made[1]);
  list.unlock();
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(recordsCounted(engine), 0u);
  EXPECT_EQ(list.head, nullptr);
}

TEST(AflCreate, AnswersEightySixWithoutHandlesAndOneHundredOneWithoutAMutex) {
  // A limit of 5 leaves four usable handles, 1 to 4, so the fifth create below must fail.
  FileListEngine engine(VcdeFileListOptions{.fileHandleLimit = 5});
  VcdeFileList& list = engine.list;
  TestRequest request(TestIdentity(1, "AA").data());
  VcdeOpenFile* file = nullptr;
  list.lock();
  // The mutex failure comes first, while the list is empty, so a handle or record lost by the
  // failed create would show in the counts that follow.
  engine.list.faults.failMutex = true;
  EXPECT_EQ(AflCreate(list, request.frame, "F0", &file, AflNameHash("F0")), kAflNoMemory);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(list.count, 0u);
  engine.list.faults.failMutex = false;
  VcdeOpenFile* files[4] = {};
  uint32_t handles = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "F" + std::to_string(i + 1);
    ASSERT_EQ(AflCreate(list, request.frame, name.c_str(), &files[i], AflNameHash(name.c_str())), 0);
    handles += files[i]->handle;
  }
  // The failed create gave its handle back: the four made took handles 1 to 4.
  EXPECT_EQ(handles, 10u);
  // Running out of handles must also leave no half-made record, neither in the list nor in the
  // tracker.
  EXPECT_EQ(AflCreate(list, request.frame, "F5", &file, AflNameHash("F5")), kAflNoFileHandle);
  EXPECT_EQ(list.count, 4u);
  EXPECT_EQ(recordsCounted(engine), 4u);
  const uint32_t freed = files[2]->handle;
  AflRemove(list, files[2]);
  EXPECT_EQ(recordsCounted(engine), 3u);
  EXPECT_EQ(AflCreate(list, request.frame, "F5", &file, AflNameHash("F5")), 0);
  // The handle just freed was the single one available, so the new file must get it.
  EXPECT_EQ(file->handle, freed);
  list.unlock();
}

TEST(AflMutexName, TakesTheBaseNameAndCutsBeforeAWholeCharacter) {
  const std::string a51(51, 'A'), a52(52, 'A');
  // The limit is 63 bytes and the prefix takes 10. With 51 letters the two-byte character ends
  // exactly at 63 and stays; with 52 letters it would end at 64, so it is left out whole and the
  // name stops at 62. In both cases the handle part is cut off.
  struct Case {
    std::string name;
    uint32_t handle;
    std::string expected;
  } cases[] = {
      {"C:\\DATA\\X.DAT", 7, "vcde::afl X.DAT [7]"},
      {"NOSLASH", 65534, "vcde::afl NOSLASH [65534]"},
      {"C:\\D\\" + a51 + "\xC3\x89X", 1, "vcde::afl " + a51 + "\xC3\x89"},  // 63 bytes
      {"C:\\D\\" + a52 + "\xC3\x89X", 1, "vcde::afl " + a52},  // the cut falls inside
  };
  for (const Case& c : cases) {
    const std::string name = AflMutexName(c.name.c_str(), c.handle);
    EXPECT_EQ(name, c.expected) << c.name;
    EXPECT_LE(name.size(), 63u);
  }
}

TEST(AflReset, PutsTheOpenStateToItsStartValues) {
  FileListEngine engine(VcdeFileListOptions{.bypassThreshold = 33});
  // Moves the clock away from its start, so that the tick stored by the reset can be told from a
  // field left at zero.
  engine.base.clock.advance(5000);
  TestRequest request(TestIdentity(1, "AA").data());
  VcdeOpenFile* file = nullptr;
  engine.list.lock();
  ASSERT_EQ(AflCreate(engine.list, request.frame, "R", &file, AflNameHash("R")), 0);
  // These fields get values other than their start values, so the checks below prove that the
  // reset wrote them.
  file->openMode = -4;
  file->physicalSegments = 9;
  file->server = 4;
  file->bypass = true;
  file->benefitSums[1] = 7;
  AflReset(engine.list, *file);
  EXPECT_EQ(file->openMode, 0);
  EXPECT_EQ(file->physicalSegments, 1u);
  EXPECT_EQ(file->server, VcdeOpenFile::kNoServer);
  EXPECT_EQ(file->serverFileId, VcdeOpenFile::kNoServer);
  EXPECT_EQ(file->fcrBuffer, VcdeOpenFile::kNoFcrBuffer);
  EXPECT_EQ(file->benefitLastTick, engine.base.clock.ticks());
  EXPECT_FALSE(file->bypass);
  EXPECT_EQ(file->benefitSums[1], 0u);
  // This start value comes from the list's options rather than from a constant.
  EXPECT_EQ(file->bypassThreshold, 33u);
  AflRemove(engine.list, file);
  engine.list.unlock();
}

TEST(AflFind, AServerSessionRequestFindsByServerIdentityAndLeavesTheLookupCount) {
  FileListEngine engine;
  TestRequest request(TestIdentity(1, "AA").data());
  VcdeRequestFrame& frame = request.frame;
  VcdeOpenFile* file = nullptr;
  engine.list.lock();
  ASSERT_EQ(AflCreate(engine.list, frame, "C:\\S.DAT", &file, AflNameHash("C:\\S.DAT")), 0);
  file->server = 3;
  file->serverFileId = 9;
  // With this flag the lookup goes by serverValue and serverHandle2, which must match the file's
  // server and serverFileId.
  frame.serverOpenFlag = 1;
  frame.serverValue = 3;
  frame.serverHandle2 = 9;
  uint32_t bucket = 0;
  // The name given does not matter to a server-session lookup.
  EXPECT_EQ(AflFind(engine.list, frame, "other", &bucket), file);
  // The bucket answered is the one of the file found, not the hash of "other"; after the miss
  // below it is the hash of the given name.
  EXPECT_EQ(bucket, file->bucket);
  EXPECT_EQ(file->pageInvalActive.load(), 0u);
  frame.serverHandle2 = 10;
  EXPECT_EQ(AflFind(engine.list, frame, "other", &bucket), nullptr);
  EXPECT_EQ(bucket, AflNameHash("other"));
  EXPECT_EQ(AflFindByServer(engine.list, 3, 9), file);
  // Unlike AflFind, this lookup leaves the file counted as in use. The test takes the count back
  // by hand before it removes the record.
  EXPECT_EQ(file->pageInvalActive.load(), 1u);
  file->pageInvalActive = 0;
  AflRemove(engine.list, file);
  engine.list.unlock();
}

TEST(AflRemoval, TheLastCloseKeepsAFileWithCachedPagesAndItsLastPageRemovesIt) {
  FileListEngine engine;
  FileRequest a(engine);
  ASSERT_EQ(a.open("C:\\P.DAT"), 0);
  VcdeOpenFile* file = a.file();
  EXPECT_EQ(file->activeAflFlag.load(), 1u);
  // Three cached pages are claimed while the file is open, so the close finds the record still in
  // use.
  file->pageCount = 3;
  ASSERT_EQ(a.closeLast(), 0);
  EXPECT_EQ(engine.list.count, 1u);
  EXPECT_EQ(file->activeAflFlag.load(), 0u);
  AflReleasePage(engine.list, file);
  AflReleasePage(engine.list, file);
  EXPECT_EQ(engine.list.count, 1u);
  // The third release brings the page count from 1 to 0 with no open left, and the record goes;
  // `file` must not be used after this.
  AflReleasePage(engine.list, file);
  EXPECT_EQ(engine.list.count, 0u);
  EXPECT_EQ(recordsCounted(engine), 0u);
}

TEST(AflRemoval, ACountedRecordIsReportedOnceAndKeptWhileClientsAreConnected) {
  // The three places in the text take the failed condition, the module name and the number 728,
  // which gives the message expected below.
  MapMessageTexts texts{{{u"VCDE_STR_2137", u"Check {0} in {1} at {2}"}}};
  RecordingMessageLog log;
  ManualEngineClock clock;
  VcdeEngineMessages messages(texts, log, clock);
  messages.setCheckFailures(true);
  VcdeMessagesOverride override(messages);
  FileListEngine engine;
  // Opens nothing; it is here so that a client is connected, which makes the second half of the
  // checked condition false.
  FileRequest a(engine);
  TestRequest request(TestIdentity(2, "AA").data());
  VcdeOpenFile* file = nullptr;
  engine.list.lock();
  ASSERT_EQ(AflCreate(engine.list, request.frame, "C:\\K.DAT", &file, AflNameHash("C:\\K.DAT")), 0);
  file->pageCount = 1;
  // One page is still counted, so the removal is reported and the record stays in the list.
  AflRemove(engine.list, file);
  engine.list.unlock();
  EXPECT_EQ(engine.list.count, 1u);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].second,
            "Check (!afl->PageCount && !afl->ActiveAflFlag && !afl->PageInvalActive) || BGP->Clients.Cur == 0 in afl "
            "at 728");
  // The last page goes, so the record is now removed through the normal path and no second message
  // is logged.
  AflReleasePage(engine.list, file);
  EXPECT_EQ(engine.list.count, 0u);
  EXPECT_EQ(log.entries().size(), 1u);
}

TEST(AflRemoval, EngineStopRemovesWhatIsLeft) {
  FileListEngine engine;
  TestRequest request(TestIdentity(2, "AA").data());
  engine.base.engine.clientCount = 1;  // even a count not yet down does not keep it
  {
    VcdeFileList list(engine.clients(), engine.locks);
    VcdeOpenFile* file = nullptr;
    list.lock();
    ASSERT_EQ(AflCreate(list, request.frame, "C:\\E.DAT", &file, AflNameHash("C:\\E.DAT")), 0);
    file->pageCount = 2;
    list.unlock();
    EXPECT_EQ(engine.base.tags.count(list.fileTag), 1u);
  }
  // The inner list no longer exists, so the tag is read from the outer one; both count in the same
  // tracker.
  EXPECT_EQ(engine.base.tags.count(engine.list.fileTag), 0u);
  // Put back before the engine itself is torn down.
  engine.base.engine.clientCount = 0;
}

struct InvalidationFixture : ::testing::Test {
  // Makes a record that no client has open: its activeAflFlag stays 0, unlike that of a file
  // opened through `holder`. The filled control record and generation 5 are the values an
  // invalidation should change.
  VcdeOpenFile* make(const std::string& name, uint32_t server) {
    VcdeOpenFile* file = nullptr;
    engine.list.lock();
    EXPECT_EQ(AflCreate(engine.list, request.frame, name.c_str(), &file, AflNameHash(name.c_str())), 0);
    engine.list.unlock();
    file->server = server;
    file->fcr.assign(512, 1);
    file->generation = 5;
    return file;
  }
  FileListEngine engine;
  FileRequest holder{engine, 9};
  TestRequest request{TestIdentity(3, "AA").data()};
};

TEST_F(InvalidationFixture, RaisesTheGenerationOfTheServersFilesOnlyAndDropsTheirControlRecords) {
  ASSERT_EQ(holder.open("C:\\A.DAT"), 0);
  ASSERT_EQ(holder.open("C:\\B.DAT"), 0);
  ASSERT_EQ(holder.open("C:\\C.DAT"), 0);
  // The files of server 7 lie on both sides of the one of server 8, so the walk must pass over a
  // file and still reach the next.
  const uint32_t servers[3] = {7, 8, 7};
  for (int i = 0; i < 3; ++i) {
    holder.file(i)->server = servers[i];
    holder.file(i)->fcr.assign(512, 1);
    holder.file(i)->generation = 5;
  }
  // Called without the list mutex held, and with a request that has no client of its own.
  AflInvalidateServer(engine.list, request.frame, 7);
  for (int i = 0; i < 3; ++i) {
    const bool hit = servers[i] == 7;
    EXPECT_EQ(holder.file(i)->generation, hit ? 6u : 5u) << i;
    EXPECT_EQ(holder.file(i)->fcr.empty(), hit) << i;
    // The invalidation counts itself as a user while it works on a file; back at 1, the holder's
    // open is the one left.
    EXPECT_EQ(holder.file(i)->activeAflFlag.load(), 1u) << i;
  }
  EXPECT_EQ(engine.list.count, 3u);
  EXPECT_EQ(request.frame.client, nullptr);  // the temporary client is gone again
  // The one client still in use is the holder's.
  EXPECT_EQ(engine.clients().inUse, 1u);
}

TEST_F(InvalidationFixture, ChangesNothingWithoutFilesAndRemovesARecordWhoseLastUserItWas) {
  // An empty list is a valid case and must stay empty.
  AflInvalidateServer(engine.list, request.frame, 7);
  EXPECT_EQ(engine.list.count, 0u);
  VcdeOpenFile* idle = make("C:\\IDLE.DAT", 7);
  VcdeOpenFile* other = make("C:\\OTHER.DAT", 8);
  EXPECT_EQ(engine.list.count, 2u);
  // Nobody has the idle file open, so once the invalidation gives up its own use the count is 0
  // and the removal rule takes the record. The file of server 8 is not touched and keeps
  // generation 5.
  AflInvalidateServer(engine.list, request.frame, 7);
  EXPECT_EQ(engine.list.count, 1u);
  EXPECT_EQ(engine.list.head, other);
  EXPECT_EQ(other->generation, 5u);
  (void)idle;
  // No close will come for this record, so the test removes it itself, under the list mutex.
  engine.list.lock();
  AflRemove(engine.list, other);
  engine.list.unlock();
}

}  // namespace
