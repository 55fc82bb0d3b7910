/*
 * Runs the text file calls against a temporary drive root and compares the raw bytes on the host
 * with what was written. Each test that reads a file back does so by its host path, while the code
 * under test gets the Windows path of the same file. The cases cover line ends, buffering,
 * truncation, error codes and the write at destruction.
 */
#include "platform/vcl/classes/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/vcl/rtl/exceptions.h"
#include "platform/win32/testing/host_files.h"
#include "platform/win32/testing/temp_root.h"

namespace vcl {
namespace {

using vqwin::testing::read_file;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(root_.drive_c() + "/t"); }
  std::string HostPath() const { return root_.drive_c() + "/t/VlAudit.xml"; }

  // Gives 0 when the call raises nothing; an exception of another type passes through and fails
  // the test.
  static int32_t CodeOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const EInOutError& e) {
      return e.ErrorCode();
    }
    return 0;
  }

  vqwin::testing::TempRoot root_;
};

TEST_F(TextFileTest, LinesEndWithCrLfOnceClosed) {
  TextFile f;
  AssignFile(f, u"C:\\t\\VlAudit.xml");
  Rewrite(f);
  WriteLn(f, u"<trace>");
  WriteLn(f, u"  <open table=\"Bücher\"/>");
  WriteLn(f, std::string_view("</trace>"));
  CloseFile(f);
  // The letter ü is expected as the two bytes C3 BC. The literal is split after them because the c
  // of "cher" is a hex digit and would be read into the escape.
  EXPECT_EQ(read_file(HostPath()), "<trace>\r\n  <open table=\"B\xC3\xBC" "cher\"/>\r\n</trace>\r\n");
}

TEST_F(TextFileTest, FlushLetsAnotherReaderSeeTheLines) {
  TextFile f;
  AssignFile(f, u"C:\\t\\VlAudit.xml");
  Rewrite(f);
  WriteLn(f, u"first");
  Flush(f);
  EXPECT_EQ(read_file(HostPath()), "first\r\n");
  WriteLn(f, u"second");
  CloseFile(f);
  EXPECT_EQ(read_file(HostPath()), "first\r\nsecond\r\n");
}

TEST_F(TextFileTest, RewriteTruncatesAnExistingFile) {
  vqwin::testing::write_file(HostPath(), std::string(1000, 'x'));
  TextFile f;
  AssignFile(f, u"C:\\t\\VlAudit.xml");
  Rewrite(f);
  WriteLn(f, u"new");
  CloseFile(f);
  EXPECT_EQ(read_file(HostPath()), "new\r\n");
}

TEST_F(TextFileTest, ALongTraceIsWrittenWhole) {
  TextFile f;
  AssignFile(f, u"C:\\t\\VlAudit.xml");
  Rewrite(f);
  std::string expected;
  // Lines take 14 to 23 bytes with CR LF, about 37000 in all, so the 4096-byte buffer fills
  // several times, at varying points within the cycle.
  for (int i = 0; i < 2000; ++i) {
    WriteLn(f, u"<line n=\"" + String(u"0123456789").substr(0, i % 10) + u"\"/>");
    expected += "<line n=\"" + std::string("0123456789").substr(0, i % 10) + "\"/>\r\n";
  }
  CloseFile(f);
  EXPECT_EQ(read_file(HostPath()), expected);
}

TEST_F(TextFileTest, ErrorsCarryTheirCodes) {
  TextFile missing_folder;
  AssignFile(missing_folder, u"C:\\nowhere\\VlAudit.xml");
  // Windows error 3 is "path not found": CREATE_ALWAYS creates a file but not its folder.
  EXPECT_EQ(CodeOf([&] { Rewrite(missing_folder); }), 3);

  TextFile f;
  AssignFile(f, u"C:\\t\\VlAudit.xml");
  EXPECT_EQ(CodeOf([&] { WriteLn(f, u"never opened"); }), kFileNotOpen);
  Rewrite(f);
  WriteLn(f, u"one");
  CloseFile(f);
  EXPECT_EQ(CodeOf([&] { WriteLn(f, u"after close"); }), kFileNotOpen);
  EXPECT_EQ(CodeOf([&] { Flush(f); }), kFileNotOpen);
  EXPECT_EQ(CodeOf([&] { CloseFile(f); }), kFileNotOpen);
  EXPECT_EQ(read_file(HostPath()), "one\r\n");
}

TEST_F(TextFileTest, AFileLeftOpenIsWrittenOutWhenItGoes) {
  {
    TextFile f;
    AssignFile(f, u"C:\\t\\VlAudit.xml");
    Rewrite(f);
    WriteLn(f, u"kept");
  }
  // The inner block has ended, so the destructor alone wrote this line.
  EXPECT_EQ(read_file(HostPath()), "kept\r\n");
}

}  // namespace
}  // namespace vcl
