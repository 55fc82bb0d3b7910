// The product log's line format and its directory: the fixed columns with their cut
// and pad rules and the type column, then where the log goes with and without
// "EventLogDirectory" and how the fallback is written back, on a fresh stand-in root.
#include "backup/api/vlqr_log_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "classlib/integer32.h"
#include "classlib/io/null_writer.h"
#include "classlib/log/log_entry.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"
#include "core/vq_environment.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"

namespace {

// The fixtures below hold class library objects as members, so the library must be running before
// the first fixture is built. The framework takes over the environment and deletes it after the
// run.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using vq::testing::text;

// Has to match the key used by getLogDirectory; with another key the settings made here would not
// be seen and the fallback would run instead.
constexpr const char16_t* kSettingsKey = u"SOFTWARE\\Velqor Software\\Event Log\\Version 11\\Settings";
// The key under which the tests place "InstallData" and "InstallDir64", the values that decide the
// first two fallbacks.
constexpr const char16_t* kProductKey = u"SOFTWARE\\Velqor Software\\Products\\Velqor.SQL Workgroup\\InstallInfo";

// The column text `line[begin, end)`.
std::u16string column(const std::u16string& line, size_t begin, size_t end) { return line.substr(begin, end - begin); }

// resize also cuts: a text longer than `width` loses its end, just as a column of the line does.
std::u16string padded(std::u16string text, size_t width) {
  text.resize(width, u' ');
  return text;
}

// What the writer shows for this process: the program's file name and the host name,
// each cut to its 16 columns.
std::u16string ownProgram() {
  // The host path has forward slashes, while the writer takes its name after the last backslash of
  // the module path; the file name is the same. Bytes are widened one by one, which suits an ASCII
  // name. The name is returned whole and the caller cuts it.
  std::string path = vqwin::testing::program_path();
  std::string name = path.substr(path.rfind('/') + 1);
  return std::u16string(name.begin(), name.end());
}

std::u16string ownHost() {
  // The same 40 characters and terminator as the writer's buffer, so a long host name meets the
  // same limit in both. A failure gives an empty text, which matches the writer's blank column.
  char16_t name[41];
  return VQGetHostName(name, 41) == 0 ? std::u16string(name) : std::u16string();
}

class VlqrLogWriterFormatTest : public ::testing::Test {
 protected:
  // Calls format directly, so nothing is sent to the null writer and the line is checked before
  // any encoding.
  std::u16string format(const vq::Reference<vq::log::LogEntry>& entry) { return text(writer_->format(entry.get())); }
  // A null argument leaves the field out of the entry altogether, which differs from an empty
  // text. The level is set in every case.
  static vq::Reference<vq::log::LogEntry> entry(const char16_t* timestamp, const char16_t* name, int32_t level,
                                                const char16_t* message) {
    vq::Reference<vq::log::LogEntry> made(new vq::log::LogEntry());
    if (timestamp) made->setField(vq::String(u"timestamp"), new vq::String(timestamp));
    if (name) made->setField(vq::String(u"name"), new vq::String(name));
    // Stored as a number, while the writer compares the field's text, so the conversion to "1",
    // "2" or "4" is tested too.
    made->setField(vq::String(u"level"), new vq::Integer32(level));
    if (message) made->setField(vq::String(u"text"), new vq::String(message));
    return made;
  }

  vqwin::testing::TempRoot root_;
  vq::Reference<vq::io::NullWriter> out_{new vq::io::NullWriter()};
  // Declared after `out_` because it is built from it, and after the root because the constructor
  // reads the program and host names. Members are destroyed in reverse, so the writer goes first.
  vq::Reference<VlqrLogWriter> writer_{new VlqrLogWriter(out_.get())};
};

TEST_F(VlqrLogWriterFormatTest, EveryColumnStartsAtItsPosition) {
  std::u16string line = format(entry(u"03/05/24 07:08:09", u"VCIF      ", 1, u"VCDEIfc: Returning Status: 8020"));
  // 91 characters of columns and the CR LF make 93, the shortest possible line; the slices below
  // rely on it.
  ASSERT_GE(line.size(), 93u);
  EXPECT_EQ(column(line, 0, 28), padded(u"03/05/24 07:08:09", 28));
  // The name comes in already padded to 10, as the product log hands it over, and the line pads it
  // on to 16.
  EXPECT_EQ(column(line, 28, 44), padded(u"VCIF      ", 16));
  std::string pid = std::to_string(getpid());
  EXPECT_EQ(column(line, 44, 53), padded(std::u16string(pid.begin(), pid.end()), 9));
  EXPECT_EQ(column(line, 53, 69), padded(ownProgram().substr(0, 16), 16));
  EXPECT_EQ(column(line, 69, 85), padded(ownHost().substr(0, 16), 16));
  EXPECT_EQ(column(line, 85, 91), u"I     ");
  EXPECT_EQ(line.substr(91), u"VCDEIfc: Returning Status: 8020\r\n");
}

// The stamp loses its last two characters, ":0", at column 28, and the name loses "QRST" at 44.
// The process identifier then starts right after the "P", with no blank between.
TEST_F(VlqrLogWriterFormatTest, LongTextsAreCutSoTheNextColumnKeepsItsPlace) {
  const std::u16string stamp30 = u"Tuesday, 05 March 2024 07:08:0";  // 30 characters
  const std::u16string name20 = u"ABCDEFGHIJKLMNOPQRST";
  std::u16string line = format(entry(stamp30.c_str(), name20.c_str(), 2, u"x"));
  EXPECT_EQ(column(line, 0, 28), stamp30.substr(0, 28));
  EXPECT_EQ(column(line, 28, 44), name20.substr(0, 16));
  std::string pid = std::to_string(getpid());
  EXPECT_EQ(column(line, 44, 44 + pid.size()), std::u16string(pid.begin(), pid.end()));
  EXPECT_EQ(column(line, 85, 91), u"W     ");
  EXPECT_EQ(line.substr(91), u"x\r\n");
}

// Level 20 begins with the digit of a warning and still gives a blank type, since the whole text
// is compared. An unknown level leaves six blanks, so the message keeps its place at 91.
TEST_F(VlqrLogWriterFormatTest, TheTypeColumnNamesOnlyLevelsOneTwoAndFour) {
  const struct {
    int32_t level;
    const char16_t* type;
  } cases[] = {{1, u"I     "}, {2, u"W     "},  {4, u"E     "}, {3, u"      "},
               {0, u"      "}, {20, u"      "}, {-1, u"      "}};
  for (const auto& c : cases) {
    std::u16string line = format(entry(u"t", u"n", c.level, u"m"));
    EXPECT_EQ(column(line, 85, 91), c.type) << "level " << c.level;
    EXPECT_EQ(line.substr(91), u"m\r\n") << "level " << c.level;
  }
}

TEST_F(VlqrLogWriterFormatTest, MissingFieldsLeaveTheirColumnsBlank) {
  std::u16string line = format(entry(nullptr, nullptr, 4, nullptr));
  // Two missing fields fill 28 + 16 = 44 positions with blanks.
  EXPECT_EQ(column(line, 0, 44), std::u16string(44, u' '));
  EXPECT_EQ(column(line, 85, 91), u"E     ");
  EXPECT_EQ(line.substr(91), u"\r\n");
}

// ---- getLogDirectory ----------------------------------------------------------------

class LogDirectoryTest : public ::testing::Test {
 protected:
  // Sets values through VQ_REG_LOCAL_MACHINE, while getLogDirectory reads its setting through
  // VQ_REG_LOCAL_MACHINE_64. The first case of the table passes only if both reach the same key.
  static void setText(const char16_t* key, const char16_t* name, const std::u16string& value) {
    ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE, key, name, VQ_REG_TEXT, value.c_str(),
                                 static_cast<uint32_t>((value.size() + 1) * sizeof(char16_t))),
              0);
  }
  // The stored "EventLogDirectory", or "(none)".
  static std::u16string storedDirectory() {
    // Larger than the 280 characters of the directory buffer, so a path written back from there
    // fits.
    char16_t value[300];
    uint32_t size = sizeof value;
    uint32_t type = 0;
    if (VQRegistryGetValue(VQ_REG_LOCAL_MACHINE_64, kSettingsKey, u"EventLogDirectory", &type, value, &size) != 0)
      return u"(none)";
    return std::u16string(value);
  }
  std::string host(const std::string& relative) const { return root_.drive_c() + "/" + relative; }

  vqwin::testing::TempRoot root_;
};

struct DirectoryCase {
  const char* title;
  std::u16string eventLogDirectory;  // empty: not set
  std::u16string installData;        // key 1's "InstallData", empty: not set
  std::u16string installDir;         // key 1's "InstallDir64", empty: not set
  std::u16string expected;
  std::string hostFolder;  // below drive C, made by the call
};

class LogDirectoryFallbackTest : public LogDirectoryTest, public ::testing::WithParamInterface<DirectoryCase> {};

// The buffer, the stored value and the folder on disk must agree. When the setting was there from
// the start, the stored value is simply unchanged.
TEST_P(LogDirectoryFallbackTest, TakesTheFirstDirectoryThatIsSetAndWritesItBack) {
  const DirectoryCase& c = GetParam();
  if (!c.eventLogDirectory.empty()) setText(kSettingsKey, u"EventLogDirectory", c.eventLogDirectory);
  if (!c.installData.empty()) setText(kProductKey, u"InstallData", c.installData);
  if (!c.installDir.empty()) setText(kProductKey, u"InstallDir64", c.installDir);
  char16_t buffer[VlqrLogWriter::kLogDirectorySize];
  ASSERT_EQ(VlqrLogWriter::getLogDirectory(buffer, VlqrLogWriter::kLogDirectorySize), 0) << c.title;
  EXPECT_EQ(std::u16string(buffer), c.expected) << c.title;
  EXPECT_EQ(storedDirectory(), c.expected) << c.title;
  EXPECT_TRUE(std::filesystem::is_directory(host(c.hostFolder))) << c.title;
}

// Each case drops the source that won the one before, which fixes the order. "C:\\Data\\" must
// give "C:\\Data\\logs" with a single backslash although "\\logs" is appended, so the closing one
// has to be gone by then. The cases are named by index because the titles hold characters that
// test names do not allow.
INSTANTIATE_TEST_SUITE_P(
    Order, LogDirectoryFallbackTest,
    ::testing::Values(DirectoryCase{"the setting itself", u"C:\\Event\\Logs", u"C:\\Data", u"C:\\Velqor",
                                    u"C:\\Event\\Logs", "Event/Logs"},
                      DirectoryCase{"the data directory's logs", u"", u"C:\\Data\\", u"C:\\Velqor", u"C:\\Data\\logs",
                                    "Data/logs"},
                      DirectoryCase{"the installation directory's logs", u"", u"", u"C:\\Velqor\\", u"C:\\Velqor\\logs",
                                    "Velqor/logs"},
                      DirectoryCase{"the Windows directory", u"", u"", u"", u"C:\\Windows", "Windows"}),
    [](const ::testing::TestParamInfo<DirectoryCase>& info) { return "case" + std::to_string(info.index); });

// The first call stores "C:\\Windows", and the second finds it and does not look at the products
// again. Without the write-back the log would move to "C:\\Data\\logs" halfway through its life.
TEST_F(LogDirectoryTest, TheWrittenBackChoiceHoldsForLaterCalls) {
  char16_t buffer[VlqrLogWriter::kLogDirectorySize];
  ASSERT_EQ(VlqrLogWriter::getLogDirectory(buffer, VlqrLogWriter::kLogDirectorySize), 0);
  ASSERT_EQ(std::u16string(buffer), u"C:\\Windows");
  // A product installed later does not move a log that already has its place.
  setText(kProductKey, u"InstallData", u"C:\\Data");
  ASSERT_EQ(VlqrLogWriter::getLogDirectory(buffer, VlqrLogWriter::kLogDirectorySize), 0);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Windows");
}

TEST_F(LogDirectoryTest, ADataDirectoryAsLongAsTheBufferAllowsStillTakesItsLogsFolder) {
  // 274 characters and "\logs" fill the 280 with the terminator.
  const std::u16string data = u"C:\\" + std::u16string(271, u'd');
  setText(kProductKey, u"InstallData", data);
  // The 8 extra characters are a guard area filled with question marks; index 280 is the first one
  // the call may not touch.
  char16_t buffer[VlqrLogWriter::kLogDirectorySize + 8];
  std::fill(std::begin(buffer), std::end(buffer), u'?');
  ASSERT_EQ(VlqrLogWriter::getLogDirectory(buffer, VlqrLogWriter::kLogDirectorySize), 0);
  EXPECT_EQ(std::u16string(buffer), data + u"\\logs");
  EXPECT_EQ(buffer[VlqrLogWriter::kLogDirectorySize], u'?') << "written past the buffer";
  // One character more does not fit: the installation directory's turn.
  setText(kProductKey, u"InstallData", data + u"d");
  setText(kProductKey, u"InstallDir64", u"C:\\Velqor");
  // The first call stored its choice, so the setting is removed to bring the fallbacks into play
  // again. The data directory now has 275 characters and needs 276 with its terminator, one more
  // than the 275 left beside "\\logs".
  VQRegistryDeleteValue(VQ_REG_LOCAL_MACHINE, kSettingsKey, u"EventLogDirectory");
  ASSERT_EQ(VlqrLogWriter::getLogDirectory(buffer, VlqrLogWriter::kLogDirectorySize), 0);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Velqor\\logs");
}

TEST_F(LogDirectoryTest, BadArgumentsAreRefused) {
  char16_t buffer[8];
  EXPECT_EQ(VlqrLogWriter::getLogDirectory(nullptr, 280), E_INVALIDARG);
  // Six characters hold just "\\logs" and its terminator, with nothing left for a directory; 7 is
  // the smallest size accepted.
  EXPECT_EQ(VlqrLogWriter::getLogDirectory(buffer, 6), E_INVALIDARG);
  // The arguments are checked before the registry is used, so a refused call leaves no setting
  // behind.
  EXPECT_EQ(storedDirectory(), u"(none)");
}

}  // namespace
