// CDurableFileMgr over "dfl.txt" in a handler test root: appending and reading back,
// the probe, removal, a second process holding the file, the settings' failures and
// files that are not what the handler wrote.
#include "backup/eventhook/durable_file_mgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <initializer_list>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "backup/eventhook/sw_registry.h"
#include "backup/eventhook/testing/handler_root.h"
#include "classlib/exception.h"
#include "classlib/testing/library_environment.h"
#include "classlib/util/registry_key.h"
#include "core/vq_registry.h"
#include "platform/win32/files.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/host_files.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vqwin::testing::host_exists;
using vqwin::testing::read_file;
using vqwin::testing::write_file;

vq::Reference<CFileList> listOf(std::initializer_list<const char*> paths) {
  vq::Reference<CFileList> list(new CFileList());
  for (const char* path : paths) list->addFile(path);
  return list;
}

std::string text(const vq::String& s) { return s.getBytes(); }

class DurableFileMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDurableFileMgr::release();
    mgr_ = CDurableFileMgr::getInstance();
    ASSERT_TRUE(mgr_);
  }
  void TearDown() override {
    mgr_ = nullptr;
    CDurableFileMgr::release();
  }

  std::string dfl() const { return root_.dataFolder() + "/dfl.txt"; }
  static void setDataPath(const char16_t* path) {
    vq::util::RegistryKey(VQ_REG_LOCAL_MACHINE_64, kInstallInfoKey).setString(u"DataPath", path);
  }

  // Runs `call`, which must raise; the code and text it raised.
  template <class Call>
  static std::pair<HRESULT, std::string> raised(Call call) {
    try {
      call();
    } catch (const vq::Exception& e) {
      return {e.getResult(), text(e.getDescription())};
    }
    ADD_FAILURE() << "nothing raised";
    return {0, ""};
  }

  sweh::testing::HandlerRoot root_;
  vq::Reference<CDurableFileMgr> mgr_;
};

TEST_F(DurableFileMgrTest, EachTurningOnAppendsAndEveryLineReadsBack) {
  EXPECT_FALSE(mgr_->exists());
  mgr_->addFiles(listOf({"C:\\DATA\\A.DAT", "C:\\DATA\\B.DAT"}).get());
  // On the disk while the stream is still open.
  EXPECT_EQ(read_file(dfl()), "C:\\DATA\\A.DAT\nC:\\DATA\\B.DAT\n");
  EXPECT_TRUE(mgr_->exists());
  mgr_->addFiles(listOf({"C:\\DATA\\A.DAT"}).get());
  EXPECT_EQ(read_file(dfl()), "C:\\DATA\\A.DAT\nC:\\DATA\\B.DAT\nC:\\DATA\\A.DAT\n");

  for (int round = 0; round < 2; ++round) {
    vq::Reference<CFileList> read = mgr_->readFiles();
    EXPECT_EQ(text(read->getText()), "\"C:\\DATA\\A.DAT\",\"C:\\DATA\\B.DAT\",\"C:\\DATA\\A.DAT\"") << round;
  }
  // Writing after reading appends again.
  mgr_->addFiles(listOf({"C:\\DATA\\C.DAT"}).get());
  EXPECT_EQ(read_file(dfl()), "C:\\DATA\\A.DAT\nC:\\DATA\\B.DAT\nC:\\DATA\\A.DAT\nC:\\DATA\\C.DAT\n");
}

TEST_F(DurableFileMgrTest, ProbeLeavesAMissingFileMissingAndAnExistingOneAsItWas) {
  mgr_->probe();
  EXPECT_FALSE(host_exists(dfl()));
  EXPECT_FALSE(mgr_->exists());

  write_file(dfl(), "C:\\DATA\\A.DAT\n");
  mgr_->probe();
  EXPECT_EQ(read_file(dfl()), "C:\\DATA\\A.DAT\n");
  EXPECT_TRUE(mgr_->exists());
  mgr_->addFiles(listOf({"C:\\DATA\\B.DAT"}).get());
  EXPECT_EQ(read_file(dfl()), "C:\\DATA\\A.DAT\nC:\\DATA\\B.DAT\n");
}

TEST_F(DurableFileMgrTest, ReadingStopsAtTheFirstEmptyLineAndDropsRelativeNames) {
  struct Case {
    const char* content;
    const char* list;
  };
  const Case cases[] = {
      {"C:\\A.DAT\nC:\\B.DAT\n\nC:\\C.DAT\n", "\"C:\\A.DAT\",\"C:\\B.DAT\""},
      {"C:\\A.DAT\r\nB.DAT\r\n\\\\SRV\\SHARE\\C.DAT\rC:\\D.DAT", "\"C:\\A.DAT\",\"C:\\D.DAT\""},
      {"\nC:\\A.DAT\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    mgr_->remove();
    write_file(dfl(), c.content);
    EXPECT_EQ(text(mgr_->readFiles()->getText()), c.list);
  }
  mgr_->remove();
  EXPECT_EQ(text(mgr_->readFiles()->getText()), "") << "a missing file is an empty list";
  EXPECT_FALSE(host_exists(dfl()));
}

TEST_F(DurableFileMgrTest, RemoveTakesAReadOnlyFileAndIgnoresAMissingOne) {
  mgr_->remove();
  write_file(dfl(), "C:\\DATA\\A.DAT\n");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\SW\\DATA\\dfl.txt", FILE_ATTRIBUTE_READONLY));
  mgr_->remove();
  EXPECT_FALSE(host_exists(dfl()));

  mgr_->addFiles(listOf({"C:\\DATA\\A.DAT"}).get());
  mgr_->remove();
  EXPECT_FALSE(host_exists(dfl())) << "the open stream is closed first";
}

TEST_F(DurableFileMgrTest, AnotherProcessHoldingTheFileStopsTheWriteOpen) {
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  vqwin::testing::HostChild holder([&] {
    ::close(ready[0]);
    ::close(release[1]);
    HANDLE file = CreateFileW(u"C:\\SW\\DATA\\dfl.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    char held = file == INVALID_HANDLE_VALUE ? 'n' : 'y';
    if (::write(ready[1], &held, 1) != 1) return 2;
    char ignored;
    while (::read(release[0], &ignored, 1) > 0) {
    }
    return held == 'y' ? 0 : 1;
  });
  ::close(ready[1]);
  ::close(release[0]);
  pollfd wait{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&wait, 1, 60000), 1) << "the holder did not answer";
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');

  auto [code, message] = raised([&] { mgr_->addFiles(listOf({"C:\\DATA\\A.DAT"}).get()); });
  EXPECT_EQ(code, E_FAIL);
  EXPECT_EQ(message, "Unable to create or open durable file for writing.");
  std::tie(code, message) = raised([&] { mgr_->readFiles(); });
  EXPECT_EQ(message, "Unable to open durable file.");

  ::close(release[1]);
  EXPECT_EQ(holder.wait(), 0);
  ::close(ready[0]);
  mgr_->addFiles(listOf({"C:\\DATA\\A.DAT"}).get());
  EXPECT_EQ(read_file(dfl()), "C:\\DATA\\A.DAT\n");
}

TEST_F(DurableFileMgrTest, DataPathMissingOrBlankRaisesUntilItIsSet) {
  vq::util::RegistryKey(VQ_REG_LOCAL_MACHINE_64, kInstallInfoKey).deleteValue(u"DataPath");
  auto [code, message] = raised([&] { mgr_->exists(); });
  EXPECT_EQ(code, E_FAIL);
  EXPECT_EQ(message, "Unable to find durable file location.");

  setDataPath(u"");
  std::tie(code, message) = raised([&] { mgr_->probe(); });
  EXPECT_EQ(code, static_cast<HRESULT>(0x80070026));
  EXPECT_EQ(message, "Durable file location is blank.");
  EXPECT_THROW(mgr_->remove(), vq::Exception);

  setDataPath(u"C:\\SW\\DATA");
  mgr_->addFiles(listOf({"C:\\DATA\\A.DAT"}).get());
  EXPECT_EQ(read_file(dfl()), "C:\\DATA\\A.DAT\n");
}

TEST_F(DurableFileMgrTest, AFolderInPlaceOfTheFileRaisesEveryWay) {
  ASSERT_EQ(::mkdir(dfl().c_str(), 0700), 0);
  EXPECT_THROW(mgr_->readFiles(), vq::Exception);
  EXPECT_THROW(mgr_->addFiles(listOf({"C:\\DATA\\A.DAT"}).get()), vq::Exception);
  auto [code, message] = raised([&] { mgr_->remove(); });
  EXPECT_EQ(message, "Unable to delete durable file.");
  EXPECT_TRUE(host_exists(dfl()));
}

TEST_F(DurableFileMgrTest, ForeignBytesReadWithoutHarm) {
  struct Case {
    const char* title;
    std::string content;
    HRESULT raised;    // 0: reads as `list`
    const char* list;
  };
  const Case cases[] = {
      // The mark is read as part of the first name, which then has no drive letter.
      {"byte-order mark", "\xEF\xBB\xBF" "C:\\A.DAT\nC:\\B.DAT\n", E_FAIL, nullptr},
      {"malformed UTF-8", "C:\\\xC3(\xFF.DAT\nC:\\B.DAT\n", 0,
       "\"C:\\\xEF\xBF\xBD(\xEF\xBF\xBD.DAT\",\"C:\\B.DAT\""},
      {"NUL bytes", std::string("C:\\A\0.DAT\nC:\\B.DAT\n", 19), 0, "\"C:\\A\",\"C:\\B.DAT\""},
      {"long line", "C:\\" + std::string(10000, 'X') + "\nC:\\B.DAT\n", static_cast<HRESULT>(0x80004009), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    mgr_->remove();
    write_file(dfl(), c.content);
    if (c.raised == 0) {
      EXPECT_EQ(text(mgr_->readFiles()->getText()), c.list);
    } else {
      EXPECT_EQ(raised([&] { mgr_->readFiles(); }).first, c.raised);
    }
  }
}

TEST_F(DurableFileMgrTest, OneInstanceUntilReleased) {
  EXPECT_EQ(CDurableFileMgr::getInstance(), mgr_);
  CDurableFileMgr::release();
  vq::Reference<CDurableFileMgr> next = CDurableFileMgr::getInstance();
  EXPECT_TRUE(next);
  EXPECT_NE(next, mgr_);
}

}  // namespace
