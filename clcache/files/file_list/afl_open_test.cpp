/*
 * Tests cursor handles, the bind and close of opens, the open-mode rule and the counted rights
 * against an in-memory engine. FileRequest stands for a client that opens and closes files by
 * name, and the tests read the file, cursor and client records directly to check counts and links.
 * Where a function must be called on its own, enter and leave bracket the call, because it expects
 * the file to be held. Some tests set record fields by hand to reach a state that the opens alone
 * do not give.
 */
#include "clcache/files/file_list/afl_open.h"

#include <gtest/gtest.h>

#include "clcache/files/file_list/afl_rights.h"
#include "clcache/files/file_list/client_file.h"
#include "clcache/files/file_list/testing/file_list_fixture.h"

namespace {

TEST(Cursors, InterfacesAbove0x700TakeWideHandlesAndAReleasedHandleFindsNothing) {
  FileListEngine engine;
  VcdeFileList& list = engine.list;
  TestRequest request(TestIdentity(1, "AA").data());
  // The border lies between 0x0700 and 0x0701: from 0x0701 up a handle must exceed 0xFFFF, and at
  // 0x0700 and below it must fit 16 bits, with 0 and 0xFFFF left out.
  struct Case {
    uint16_t interface;
    bool wide;
  } cases[] = {{0x0790, true}, {0x0701, true}, {0x0700, false}, {0x0620, false}};
  for (const Case& c : cases) {
    request.frame.interfaceVersion = c.interface;
    VcdeCursor* cursor = CursorCreate(list, request.frame);
    ASSERT_NE(cursor, nullptr);
    const uint32_t handle = CursorHandle(cursor);
    if (c.wide) EXPECT_GT(handle, 0xFFFFu) << c.interface;
    else EXPECT_TRUE(handle >= 1 && handle <= 0xFFFE) << c.interface;
    // A successful find adds a reference to the one from CursorCreate. The count goes 1, 2, 1 with
    // the first find and release, then 2, 1, 0 with the second find and the two releases after it.
    EXPECT_EQ(CursorFind(list, handle), cursor);
    CursorRelease(list, cursor);  // the find's reference
    EXPECT_EQ(CursorFind(list, handle), cursor);
    CursorRelease(list, cursor);
    CursorRelease(list, cursor);  // the last
    EXPECT_EQ(CursorFind(list, handle), nullptr) << c.interface;
  }
  // No cursor memory is still counted, so the last release gave back the records of the four
  // cases.
  EXPECT_EQ(engine.base.tags.count(list.cursorTag), 0u);
}

TEST(AflBindOpen, CursorsOfOneClientShareItsClientFileRecord) {
  FileListEngine engine;
  FileRequest a(engine, 1), b(engine, 2);
  ASSERT_EQ(a.open("C:\\X.DAT"), 0);
  ASSERT_EQ(a.open("C:\\X.DAT"), 0);
  ASSERT_EQ(b.open("C:\\X.DAT"), 0);
  VcdeOpenFile* file = a.file();
  EXPECT_EQ(engine.list.count, 1u);
  EXPECT_EQ(file->openCursors, 3u);
  // Each bind so far is also counted in activeAflFlag, the count that keeps the record in the list
  // between and after closes.
  EXPECT_EQ(file->activeAflFlag.load(), 3u);
  auto* mine = static_cast<VcdeClientFile*>(a.cursor(0)->fileWorkRecord);
  EXPECT_EQ(a.cursor(1)->fileWorkRecord, mine);
  EXPECT_NE(b.cursor()->fileWorkRecord, mine);
  EXPECT_EQ(mine->cursorCount, 2u);
  EXPECT_EQ(mine->mark, 255);
  EXPECT_EQ(a.client()->openCursors, 2);
  EXPECT_EQ(engine.list.localOpens.load(), 3u);
  // The handle is in the position part, where the position block's byte 90 takes it.
  uint32_t handle = 0;
  std::memcpy(&handle, a.cursor()->position + kCursorHandleAt, 4);
  EXPECT_EQ(handle, CursorHandle(a.cursor()));
  EXPECT_EQ(std::memcmp(a.cursor()->ownerIdentity, a.frame().clientIdentity, 16), 0);
  a.closeAll();
  EXPECT_EQ(file->openCursors, 1u);
  EXPECT_EQ(a.client()->openCursors, 0);
  EXPECT_EQ(a.client()->firstCursor, nullptr);
  // B's record was put in front of A's, so this shows that A's record was taken out from behind it
  // without disturbing the head.
  EXPECT_EQ(file->clientFiles, b.cursor()->fileWorkRecord);
  b.closeAll();
  EXPECT_EQ(engine.list.count, 0u);
  EXPECT_EQ(engine.list.localOpens.load(), 0u);
  EXPECT_EQ(engine.base.tags.count(engine.list.cursorTag), 0u);
  EXPECT_EQ(engine.base.tags.count(engine.list.fileTag), 0u);
  // The two binds added two references and the closes gave both back, leaving the one that was
  // there before.
  EXPECT_EQ(a.client()->referenceCount, 1);
}

TEST(AflCheckOpenMode, ExclusiveModesAndTheSameClientRule) {
  FileListEngine engine;
  FileRequest a(engine, 1), b(engine, 2);
  const uint16_t incompatible = 88;
  // A -4 open while another client's cursor is open.
  ASSERT_EQ(a.open("C:\\M.DAT", 0), 0);
  EXPECT_EQ(b.open("C:\\M.DAT", -4), incompatible);
  EXPECT_EQ(b.open("C:\\M.DAT", -6), incompatible);
  // The refused opens leave no cursor behind on the file.
  EXPECT_EQ(a.file()->openCursors, 1u);
  a.closeAll();
  // A holds the file in -4: its own identity-checked open passes, B's does not.
  ASSERT_EQ(a.open("C:\\M.DAT", -4), 0);
  EXPECT_EQ(a.file()->openMode, -4);
  a.frame().requestFlags |= kAflIdentityCheck;
  b.frame().requestFlags |= kAflIdentityCheck;
  // The identity stored in A's first cursor equals the one in this request, so the exclusive mode
  // lets it through; B's request carries another identity.
  EXPECT_EQ(a.open("C:\\M.DAT", 0), 0);
  EXPECT_EQ(b.open("C:\\M.DAT", 0), incompatible);
  a.frame().requestFlags &= uint16_t(~kAflIdentityCheck);
  EXPECT_EQ(a.open("C:\\M.DAT", 0), incompatible);  // without the flag even A is refused
  // Kind 6 shares whatever the modes.
  b.frame().requestFlags = kAflSharesFreely;
  // The flag answers 0 before any mode is compared, so the file's own mode is not touched by this
  // open either.
  EXPECT_EQ(b.open("C:\\M.DAT", -4), 0);
  b.frame().requestFlags = 0;
  // Closing the -4 cursor puts the file's mode back to 0.
  VcdeOpenFile* file = a.file();
  a.close(a.cursor(0));
  EXPECT_EQ(file->openMode, 0);
}

TEST(AflCheckOpenMode, TheOpenRestrictionSharesModesMinusOneNineAndTenWithinAClient) {
  FileListEngine engine;
  FileRequest a(engine, 1), b(engine, 2);
  ASSERT_EQ(a.open("C:\\R.DAT", -1), 0);
  // Bit 0 of the restriction is set by hand after the first open, so the cases below meet a file
  // that already has one cursor of A.
  a.file()->openRestriction = 1;
  // A's modes 0 and -2 fail on the mode itself. B's -1 and -9 are allowed modes and fail on the
  // client number instead.
  struct Case {
    FileRequest* who;
    int32_t mode;
    uint16_t status;
  } cases[] = {{&a, -1, 0}, {&a, -9, 0}, {&a, -10, 0}, {&a, 0, 88}, {&a, -2, 88}, {&b, -1, 88}, {&b, -9, 88}};
  for (const Case& c : cases) {
    const uint16_t status = c.who->open("C:\\R.DAT", c.mode);
    EXPECT_EQ(status, c.status) << c.mode;
    // An open that passed is closed again, so the next case meets A's first cursor alone.
    if (status == 0) c.who->closeLast();
  }
  // A cursor closing for good no longer counts.
  a.cursor()->closingState = 2;
  EXPECT_EQ(b.open("C:\\R.DAT", -1), 0);
  a.cursor()->closingState = 0;
  // Without other cursors the mode passes and becomes the file's unless it is frozen.
  b.closeAll();
  a.closeAll();
  ASSERT_EQ(a.open("C:\\R.DAT", -2), 0);
  EXPECT_EQ(a.file()->openMode, -2);
}

TEST(AflCheckOpenMode, AFrozenModeStays) {
  FileListEngine engine;
  FileRequest a(engine, 1);
  ASSERT_EQ(a.open("C:\\F.DAT", 0), 0);
  VcdeOpenFile* file = a.file();
  file->modeFrozen = 1;
  file->openMode = -1;
  // Passing A's cursor as `own` leaves no other on the file, so the mode -2 is accepted, yet the
  // frozen file keeps -1.
  EXPECT_EQ(AflCheckOpenMode(*file, -2, a.frame(), a.cursor()), 0);
  EXPECT_EQ(file->openMode, -1);
}

TEST(AflCloseCursor, ARoutedFileClosesTheServersCursorFirstUnlessTheServerAsks) {
  FileListEngine engine;
  FileRequest a(engine, 1);
  ASSERT_EQ(a.open("C:\\S.DAT"), 0);
  ASSERT_EQ(a.open("C:\\S.DAT"), 0);
  VcdeOpenFile* file = a.file();
  file->serverRouted = 1;
  file->server = 5;
  a.cursor(0)->serverHandles[0] = 41;
  a.cursor(1)->serverHandles[0] = 42;
  // Applies to the next port call: the first close gets 9, the second 0.
  engine.port.nextStatus = 9;
  EXPECT_EQ(a.close(a.cursor(0)), 9);  // the server refused: nothing closed
  EXPECT_EQ(file->openCursors, 2u);
  EXPECT_EQ(a.close(a.cursor(0)), 0);
  // The refused call is recorded too, so two calls stand for one cursor closed.
  ASSERT_EQ(engine.port.calls.size(), 2u);
  EXPECT_EQ(engine.port.calls[1].subCode, 7u);
  EXPECT_EQ(engine.port.calls[1].server, 5u);
  EXPECT_EQ(engine.port.calls[1].fileId, 41u);
  a.frame().serverOpenFlag = 1;
  // The remaining cursor closes with no further port call, and as the last one it takes the file
  // record with it.
  EXPECT_EQ(a.close(a.cursor(0)), 0);
  EXPECT_EQ(engine.port.calls.size(), 2u);
  EXPECT_EQ(engine.list.count, 0u);
}

TEST(AflCloseCursor, ACursorThatIsNotOpenStaysBound) {
  FileListEngine engine;
  FileRequest a(engine, 1);
  ASSERT_EQ(a.open("C:\\N.DAT"), 0);
  a.cursor()->stateFlags &= uint8_t(~kCursorOpen);
  // AflCloseCursor expects the file to be held and returns with it still held on this path, so
  // leave must follow.
  a.enter(a.cursor());
  EXPECT_EQ(AflCloseCursor(engine.list, a.frame()), 0);
  a.leave();
  EXPECT_EQ(a.file()->openCursors, 1u);
  // The right was taken for the check and given back, so no other client is kept waiting by a
  // close that did nothing.
  EXPECT_EQ(a.file()->openRight.owner, nullptr);
  EXPECT_EQ(a.file()->openRight.holdCount, 0u);
  a.cursor()->stateFlags |= kCursorOpen;
}

TEST(AflRights, HoldsAreCountedAndAReleaseAtZeroLeavesZero) {
  FileListEngine engine;
  FileRequest a(engine, 1);
  ASSERT_EQ(a.open("C:\\H.DAT"), 0);
  a.enter(a.cursor());
  VcdeFileRight& right = a.file()->openRight;
  // A release without a hold returns at once; were the count lowered from 0, it would wrap around
  // and the right would look held.
  AflReleaseOpenRight(engine.list, a.frame());
  EXPECT_EQ(right.holdCount, 0u);
  EXPECT_EQ(AflAcquireOpenRight(engine.list, a.frame()), 0);
  EXPECT_EQ(AflAcquireOpenRight(engine.list, a.frame()), 0);
  EXPECT_EQ(right.holdCount, 2u);
  EXPECT_EQ(right.owner, a.client());
  AflReleaseOpenRight(engine.list, a.frame());
  // One of two holds is left, so the owner stays until the second release.
  EXPECT_EQ(right.owner, a.client());
  AflReleaseOpenRight(engine.list, a.frame());
  EXPECT_EQ(right.owner, nullptr);
  EXPECT_EQ(AflAcquireRefreshRight(engine.list, a.frame()), 0);
  EXPECT_EQ(a.file()->refreshRight.owner, a.client());
  AflReleaseRefreshRight(engine.list, a.frame());
  EXPECT_EQ(a.file()->refreshRight.holdCount, 0u);
  a.leave();
}

}  // namespace
