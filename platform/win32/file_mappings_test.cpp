// Named objects of the shared table within one process: mappings, the one session's
// prefixes, the table's capacity, and events' names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/events.h"
#include "platform/win32/file_mappings.h"
#include "platform/win32/semaphores.h"
#include "platform/win32/shared_namespace.h"
#include "platform/win32/testing/fault_seams.h"
#include "platform/win32/testing/scoped_handle.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace {

using Handle = vqwin::testing::ScopedHandle;

// Fixture for the tests below. The destructor clears the fault seams before root_ is destroyed,
// because a destructor's body runs ahead of its members' destructors, so a seam armed in one test
// cannot reach the next.
class SharedTableTest : public ::testing::Test {
 protected:
  ~SharedTableTest() override { vqwin::testing::clear_fault_seams(); }
  // The table's name starts with a slash, so it follows the directory without a separator.
  static std::string table_path() { return "/dev/shm" + vqwin::SharedNamespace::table_name_for_current_root(); }
  vqwin::testing::TempRoot root_;
};

TEST_F(SharedTableTest, TheSessionPrefixesNameOneObject) {
  Handle plain = CreateEventW(nullptr, TRUE, FALSE, u"DIRAZ/CLNT/SESSION");
  ASSERT_TRUE(plain);
  // Both prefixed spellings must reach the event made under the plain name. The last error is
  // zeroed before each create, so ERROR_ALREADY_EXISTS can only come from that call.
  for (const char16_t* name : {u"Global\\DIRAZ/CLNT/SESSION", u"Local\\DIRAZ/CLNT/SESSION"}) {
    SetLastError(0);
    Handle same = CreateEventW(nullptr, TRUE, FALSE, name);
    ASSERT_TRUE(same);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    Handle opened = OpenEventW(SYNCHRONIZE, FALSE, name);
    EXPECT_TRUE(opened);
  }
  // Setting the event through one spelling and seeing it through the handle of another shows
  // shared state, not merely a matching name. The event was created unsignalled, so the
  // zero-timeout wait passes only because of this SetEvent.
  Handle global = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"Global\\DIRAZ/CLNT/SESSION");
  ASSERT_TRUE(SetEvent(global));
  EXPECT_EQ(WaitForSingleObject(plain, 0), WAIT_OBJECT_0);
}

TEST_F(SharedTableTest, ANameOfAnotherKindIsRefused) {
  // All kinds share one set of names. While the semaphore holds this one, neither opening it as an
  // event nor creating a mapping under it may succeed.
  Handle semaphore = CreateSemaphoreW(nullptr, 0, 1, u"vq-kind");
  SetLastError(0);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"vq-kind"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"vq-kind"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SharedTableTest, CreatingAnExistingEventKeepsItsState) {
  Handle first = CreateEventW(nullptr, FALSE, TRUE, u"vq-state");
  SetLastError(0);
  Handle second = CreateEventW(nullptr, TRUE, FALSE, u"vq-state");  // state and kind of reset ignored
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The second create asked for an unsignalled event, yet this wait succeeds because the state
  // given by the first create still stands.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);  // auto reset: the wait took it
}

TEST_F(SharedTableTest, TheTableHoldsItsCapacityAndNoMore) {
  // The handles stay in the vector so that each event keeps its slot. With distinct names, kSlots
  // creates fill the table exactly and the next one has to fail.
  std::vector<Handle> events(vqwin::SharedNamespace::kSlots);
  for (int i = 0; i < vqwin::SharedNamespace::kSlots; ++i) {
    std::u16string name = vqwin::to_utf16("vq-many-" + std::to_string(i));
    events[i].reset(CreateEventW(nullptr, FALSE, FALSE, name.c_str()));
    ASSERT_TRUE(events[i]) << i << ", error " << GetLastError();
  }
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"vq-one-too-many"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // Any index would do. This was the only handle to its event, so closing it gives up the slot,
  // and the name refused a moment ago now fits.
  events[77].close();
  Handle next = CreateEventW(nullptr, FALSE, FALSE, u"vq-one-too-many");
  EXPECT_TRUE(next);
}

TEST_F(SharedTableTest, TheTablesPagesAreTouchedOnlyAsSlotsAreUsed) {
  Handle event = CreateEventW(nullptr, FALSE, FALSE, u"vq-few");
  struct stat st;
  ASSERT_EQ(stat(table_path().c_str(), &st), 0);
  // The file's nominal size exceeds 16 MiB, while st_blocks, counted in units of 512 bytes, shows
  // less than 1 MiB allocated. With one event in use the rest of the file must stay a hole.
  EXPECT_GT(st.st_size, 16 << 20);
  EXPECT_LT(st.st_blocks * 512, 1 << 20);
}

// The mapping's segments of the current table left in /dev/shm.
int segments_left() {
  // Directory entries carry no leading slash, so it is dropped here. The ".m" suffix keeps the
  // table's own file out of the count.
  std::string prefix = vqwin::SharedNamespace::table_name_for_current_root().substr(1) + ".m";
  int count = 0;
  if (DIR* dir = opendir("/dev/shm")) {
    while (dirent* entry = readdir(dir)) count += std::string(entry->d_name).starts_with(prefix);
    closedir(dir);
  }
  return count;
}

TEST_F(SharedTableTest, AViewKeepsItsMappingAfterTheHandleCloses) {
  // 10000 is not a multiple of the page size, so index 9999 tests the last byte asked for inside a
  // partly used page. The view's size of 0 below means the whole mapping.
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 10000, u"vq-view");
  ASSERT_TRUE(mapping);
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_TRUE(view);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(view) % sysconf(_SC_PAGESIZE), 0u);
  view[9999] = 'x';
  // This closes the only handle. The view alone must now keep both the segment and the name alive,
  // which the segment count and the open by name then check.
  ASSERT_TRUE(CloseHandle(mapping));
  EXPECT_EQ(segments_left(), 1);
  Handle again = OpenFileMappingW(FILE_MAP_READ, FALSE, u"Global\\vq-view");
  ASSERT_TRUE(again);
  auto* read_only = static_cast<const char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 10000));
  ASSERT_TRUE(read_only);
  EXPECT_EQ(read_only[9999], 'x');
  EXPECT_TRUE(UnmapViewOfFile(read_only));
  // From here the last handle and then the last view go away. Only after both are gone may the
  // name be unknown and the segment removed; a second unmap of the same address has to fail.
  again.close();
  EXPECT_TRUE(UnmapViewOfFile(view));
  SetLastError(0);
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, u"vq-view"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(segments_left(), 0);
}

TEST_F(SharedTableTest, AnUnnamedMappingIsSharedByItsViews) {
  Handle mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, nullptr);
  ASSERT_TRUE(mapping);
  // The two views have different access and are made by separate calls, one with an explicit size
  // and one with 0. A byte written through the first must show in the second without any flush.
  auto* one = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 100));
  auto* two = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  ASSERT_TRUE(one && two);
  EXPECT_EQ(two[50], 0);
  one[50] = 7;
  EXPECT_EQ(two[50], 7);
  EXPECT_TRUE(UnmapViewOfFile(one));
  EXPECT_TRUE(UnmapViewOfFile(two));
}

TEST_F(SharedTableTest, TheSegmentIsTheUsersAlone) {
  Handle mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"vq-private");
  ASSERT_TRUE(mapping);
  // The leading slash is kept here, so each entry name gets one before the comparison. The found
  // flag makes the test fail if no segment matches and the checks in the loop never run.
  std::string prefix = vqwin::SharedNamespace::table_name_for_current_root() + ".m";
  bool found = false;
  if (DIR* dir = opendir("/dev/shm")) {
    while (dirent* entry = readdir(dir)) {
      if (!("/" + std::string(entry->d_name)).starts_with(prefix)) continue;
      struct stat st;
      ASSERT_EQ(stat(("/dev/shm/" + std::string(entry->d_name)).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u);
      EXPECT_EQ(st.st_uid, geteuid());
      found = true;
    }
    closedir(dir);
  }
  EXPECT_TRUE(found);
}

TEST_F(SharedTableTest, AFreshTableRemovesSegmentsAnEarlierOneLeft) {
  // The leftover is planted before any named object is created under this root. The first create
  // then sets up the table and must sweep it away. An event has no segment of its own, so the
  // expected count is 0.
  std::string stale = vqwin::SharedNamespace::table_name_for_current_root() + ".m3.99";
  int fd = shm_open(stale.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  Handle event = CreateEventW(nullptr, FALSE, FALSE, u"vq-fresh");
  ASSERT_TRUE(event);
  EXPECT_EQ(segments_left(), 0);
}

TEST_F(SharedTableTest, MappingCallsOutsideWhatIsServedAreRefused) {
  Handle mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"vq-limits");
  ASSERT_TRUE(mapping);
  Handle file = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // any handle but INVALID_HANDLE_VALUE
  // The call under test runs while the arguments are evaluated, so the last error read inside the
  // lambda is the one that call left.
  auto check = [](const char* what, bool failed, DWORD error) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(failed);
    EXPECT_EQ(GetLastError(), error);
  };
  SetLastError(0);
  check("a file handle", !CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 4096, u"vq-file"), ERROR_NOT_SUPPORTED);
  // A high word of 1 with a low word of 0 asks for 4 GiB.
  check("a high size word",
        !CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 1, 0, u"vq-huge"), ERROR_NOT_SUPPORTED);
  check("size 0", !CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, u"vq-empty"),
        ERROR_INVALID_PARAMETER);
  check("an offset", !MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 4096, 0), ERROR_NOT_SUPPORTED);
  // The mapping holds 4096 bytes, so 4097 is one byte too many.
  check("a view beyond the end", !MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4097), ERROR_ACCESS_DENIED);
  check("not a mapping", !MapViewOfFile(file, FILE_MAP_ALL_ACCESS, 0, 0, 0), ERROR_INVALID_HANDLE);
}

TEST_F(SharedTableTest, OnlyANamedSemaphoreCanBeMarkedForHandOff) {
  Handle named = CreateSemaphoreW(nullptr, 1, 1, u"vq-slot");
  EXPECT_TRUE(VqMarkHandOffSemaphore(named));
  EXPECT_TRUE(VqMarkHandOffSemaphore(named));  // twice is harmless
  // The same call on a semaphore without a name must fail as if the handle were of the wrong kind.
  Handle unnamed = CreateSemaphoreW(nullptr, 1, 1, nullptr);
  SetLastError(0);
  EXPECT_FALSE(VqMarkHandOffSemaphore(unnamed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(SharedTableTest, ReleasingPastTheLargestCountChangesNothing) {
  // Adding 2 to 0x7FFFFFFE would pass the maximum, so the release fails and leaves both the count
  // and the out value alone. Adding 1 lands exactly on 0x7FFFFFFF, and the previous count it
  // reports proves that the failed call added nothing.
  Handle semaphore = CreateSemaphoreW(nullptr, 0x7FFFFFFE, 0x7FFFFFFF, u"vq-full");
  LONG previous = -1;
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(previous, -1);
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(previous, 0x7FFFFFFE);
}

TEST_F(SharedTableTest, ASeamFailsTheNextCreateOfItsNameOnly) {
  constexpr DWORD kChosen = 1450;
  // The seam is armed under the plain name and must also catch the Global spelling. A create of
  // another name passes without using it up, and after one failure it is spent.
  vqwin::testing::fail_next_create(u"/DIRAZ/BUFFER7", vqwin::ObjectKind::mapping, kChosen);
  Handle other = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"/DIRAZ/BUFFER6");
  EXPECT_TRUE(other);
  SetLastError(0);
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"Global\\/DIRAZ/BUFFER7"),
            nullptr);
  EXPECT_EQ(GetLastError(), kChosen);
  Handle next = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u"/DIRAZ/BUFFER7");
  EXPECT_TRUE(next);
}

TEST_F(SharedTableTest, WithGlobalNamesRefusedThePlainNameStillCreates) {
  // The refusal covers opening as well as creating: even once the object exists under its plain
  // name, the Global spelling stays closed while Local reaches it.
  vqwin::testing::refuse_global_names(true);
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Global\\DIRAZ/CLNT/SESSION"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  Handle plain = CreateEventW(nullptr, TRUE, FALSE, u"DIRAZ/CLNT/SESSION");
  EXPECT_TRUE(plain);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, u"Global\\DIRAZ/CLNT/SESSION"), nullptr);
  Handle local = OpenEventW(SYNCHRONIZE, FALSE, u"Local\\DIRAZ/CLNT/SESSION");
  EXPECT_TRUE(local);
}

}  // namespace
