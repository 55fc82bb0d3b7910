// CZMIServices against a scripted twin of the management interface: what the list
// keeps and drops, the order of the library calls on every way out, the start that is
// tried once, the unterminated name, and the status texts.
#include "backup/eventhook/zmi_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "backup/eventhook/hash_table_mgr.h"
#include "classlib/exception.h"
#include "classlib/testing/library_environment.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// What the twin answers, and the calls it saw.
struct Script {
  std::vector<std::string> rows;  // copied as they are, without a terminator of their own
  // For this and the other statuses 0 means success; any other value is handed to the service as
  // the failure.
  uint16_t startStatus = 0;
  uint16_t dataStatus = 0;
  // No row index equals -1, so by default no name call fails.
  int failingRow = -1;
  uint16_t rowStatus = 0;
  std::vector<std::string> calls;
  bool bufferWasBlank = true;  // every name buffer came zeroed, 2000 bytes long
};

// The entry points are plain functions with no context argument, so they reach the running test's
// script through this pointer. It is set only between SetUp and TearDown.
Script* g_script = nullptr;

uint16_t twinStart(int32_t zero) {
  g_script->calls.push_back("start " + std::to_string(zero));
  return g_script->startStatus;
}
uint16_t twinData(int32_t handle, uint32_t* count) {
  g_script->calls.push_back("data " + std::to_string(handle));
  *count = g_script->dataStatus ? 0 : uint32_t(g_script->rows.size());
  return g_script->dataStatus;
}
// The length goes both ways: the buffer's capacity on entry, the name's size plus one for its
// terminator on return. The call is recorded before anything can fail, so a failing row still
// appears in the list of calls.
uint16_t twinName(int32_t handle, uint32_t index, uint32_t* length, char* buffer) {
  g_script->calls.push_back("name " + std::to_string(index));
  if (*length != 2000 || std::any_of(buffer, buffer + 2000, [](char c) { return c != 0; })) {
    g_script->bufferWasBlank = false;
  }
  if (int(index) == g_script->failingRow) return g_script->rowStatus;
  const std::string& row = g_script->rows.at(index);
  // A row shorter than the buffer ends at the zeros the caller put there. A row of 2000 bytes
  // fills the buffer and leaves no terminator, and then the reported length, 2001, is more than
  // the capacity.
  std::memcpy(buffer, row.data(), std::min<size_t>(row.size(), *length));
  *length = uint32_t(row.size() + 1);
  return 0;
}
uint16_t twinFree(int32_t handle) {
  g_script->calls.push_back("free " + std::to_string(handle));
  return 0;
}
uint16_t twinDisconnect(int32_t handle) {
  g_script->calls.push_back("disconnect " + std::to_string(handle));
  return 0;
}
uint16_t twinStop(int32_t zero) {
  g_script->calls.push_back("stop " + std::to_string(zero));
  return 0;
}

// The service keeps a reference to its table, so the table needs static storage to outlive every
// service made here.
constexpr ZmiEntryPoints kTwin{twinStart, twinData, twinName, twinFree, twinDisconnect, twinStop};

using Calls = std::vector<std::string>;

// The service is constructed directly and not through getInstance, so each test has its own record
// of whether the start was tried.
class ZmiServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_script = &script_;
    CHashTableMgr::release();
  }
  void TearDown() override {
    // Has to come before g_script is cleared: the destructor of a started service calls
    // twinDisconnect and twinStop, which write through that pointer.
    services_ = nullptr;
    CHashTableMgr::release();
    g_script = nullptr;
  }

  std::string openFiles() { return services_->getOpenFiles()->getText().getBytes(); }
  // The code and text that getOpenFiles raised.
  std::pair<HRESULT, std::string> failure() {
    try {
      services_->getOpenFiles();
    } catch (const vq::Exception& e) {
      return {e.getResult(), e.getDescription().getBytes()};
    }
    ADD_FAILURE() << "nothing raised";
    return {0, ""};
  }

  Script script_;
  // Constructed before SetUp sets g_script. That works because the service makes no library call
  // until its first request.
  vq::Reference<CZMIServices> services_{new CZMIServices(kTwin)};
};

// Row 1 is relative, row 2 is UNC and row 3 repeats row 0, so rows 0 and 4 remain, the latter
// upper-cased. Dropped rows are still read, and the library's list is freed once after the last
// one.
TEST_F(ZmiServicesTest, KeepsEachAbsoluteNameOnceAndDropsRelativeAndUncNames) {
  script_.rows = {"C:\\DATA\\A.DAT", "DATA\\B.DAT", "\\\\SRV\\SHARE\\C.DAT", "C:\\DATA\\A.DAT", "c:\\data\\d.dat"};
  EXPECT_EQ(openFiles(), "\"C:\\DATA\\A.DAT\",\"C:\\DATA\\D.DAT\"");
  EXPECT_EQ(script_.calls, (Calls{"start 0", "data -1", "name 0", "name 1", "name 2", "name 3", "name 4", "free -1"}));
  EXPECT_TRUE(script_.bufferWasBlank);
}

// Row 0 differs from the name in the table only by case, so only row 1 is left.
TEST_F(ZmiServicesTest, FilesInTheTableAreLeftOutInAnyCase) {
  vq::Reference<CFileList> known(new CFileList());
  known->addFile("C:\\DATA\\A.DAT");
  CHashTableMgr::getInstance()->add(known.get());
  script_.rows = {"c:\\data\\a.dat", "C:\\DATA\\B.DAT"};
  EXPECT_EQ(openFiles(), "\"C:\\DATA\\B.DAT\"");
}

// A count of zero skips the name calls but not the free, which is owed after every successful
// count.
TEST_F(ZmiServicesTest, NoOpenFilesGiveAnEmptyListAndTheLibraryListIsFreed) {
  EXPECT_EQ(openFiles(), "");
  EXPECT_EQ(script_.calls, (Calls{"start 0", "data -1", "free -1"}));
}

// The exception has already been caught when the calls are compared, so "free -1" took place
// before it left getOpenFiles. Row 2 is never asked for.
TEST_F(ZmiServicesTest, AFailingNameFreesTheLibraryListBeforeRaising) {
  script_.rows = {"C:\\DATA\\A.DAT", "C:\\DATA\\B.DAT", "C:\\DATA\\C.DAT"};
  script_.failingRow = 1;
  script_.rowStatus = 7006;
  EXPECT_EQ(failure(), std::make_pair(E_FAIL, std::string("V_E_OUT_OF_RANGE in VlGetOpenFileName")));
  EXPECT_EQ(script_.calls, (Calls{"start 0", "data -1", "name 0", "name 1", "free -1"}));
}

// The free is paired with a successful count, so a failing one goes straight to the exception.
TEST_F(ZmiServicesTest, AFailingCountRaisesWithNothingToFree) {
  script_.dataStatus = 7014;
  EXPECT_EQ(failure(), std::make_pair(E_FAIL, std::string("V_E_NOT_INITED in VlGetOpenFilesData")));
  EXPECT_EQ(script_.calls, (Calls{"start 0", "data -1"}));
}

// The first request ends at the start and never asks for the count. The second goes on without a
// new start although startStatus is still 7004, so "start 0" appears once for the two requests.
TEST_F(ZmiServicesTest, AFailingStartIsReportedOnceAndNotTriedAgain) {
  script_.startStatus = 7004;
  EXPECT_EQ(failure(), std::make_pair(E_FAIL, std::string("V_E_FAIL in VlStart")));
  script_.rows = {"C:\\DATA\\A.DAT"};
  EXPECT_EQ(openFiles(), "\"C:\\DATA\\A.DAT\"");
  EXPECT_EQ(script_.calls, (Calls{"start 0", "data -1", "name 0", "free -1"}));
}

// Both rows are 2000 bytes (the second is 3 + 1997) and lose their last byte. The first is
// relative and dropped quietly; the second is absolute, reaches the list and raises there, after
// which the library's list must still be freed. The relative name alone then gives an empty list
// and no exception.
TEST_F(ZmiServicesTest, ANameFillingTheBufferIsCutToItsFirst1999Bytes) {
  // Relative, so the list drops it; a read past the buffer would be caught by the
  // address sanitizer.
  script_.rows = {std::string(2000, 'X'), "C:\\" + std::string(1997, 'Y')};
  EXPECT_EQ(failure().first, static_cast<HRESULT>(0x80004009)) << "the second name, 1999 bytes, is too long";
  EXPECT_EQ(script_.calls, (Calls{"start 0", "data -1", "name 0", "name 1", "free -1"}));
  script_.calls.clear();
  script_.rows = {std::string(2000, 'X')};
  EXPECT_EQ(openFiles(), "");
}

// A service that was never asked for files has started nothing, so its destructor makes no call.
TEST_F(ZmiServicesTest, TheEndDisconnectsAndStopsAStartedLibraryOnly) {
  services_ = nullptr;
  EXPECT_TRUE(script_.calls.empty());
  services_ = new CZMIServices(kTwin);
  openFiles();
  // Forgets the calls of the request, leaving only those of the destructor, where the disconnect
  // has to precede the stop.
  script_.calls.clear();
  services_ = nullptr;
  EXPECT_EQ(script_.calls, (Calls{"disconnect -1", "stop 0"}));
}

// 7001 and 7024 have names while their outer neighbours 7000 and 7025 have none. Without a name
// the text keeps its leading blank.
TEST(ZmiStatusTextTest, NamesTheStatusAndTheCall) {
  const std::pair<uint16_t, const char*> cases[] = {
      {7001, "V_E_INVALID_HANDLE in VlStart"}, {7014, "V_E_NOT_INITED in VlStart"},
      {7024, "V_E_INVALID_DATABASE_TYPE in VlStart"}, {7000, " in VlStart"}, {7025, " in VlStart"}, {0, " in VlStart"},
  };
  for (const auto& [status, expected] : cases) {
    EXPECT_STREQ(CZMIServices::statusText(status, u"VlStart").getBytes(), expected) << status;
  }
}

}  // namespace
