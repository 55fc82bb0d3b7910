/*
 * Builds the handler's test machine on disk and reads back the log that the handler leaves there.
 * The constructor writes the registry settings, makes the folders behind them and then runs
 * vqregsvr once for each message bundle, waiting for each run to end. Failed steps are recorded as
 * test failures and do not throw, so the object exists even after one.
 */
#include "backup/eventhook/testing/handler_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/eventhook/sw_registry.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/child_process.h"

namespace sweh::testing {

namespace {

void setText(const char16_t* key, const char16_t* name, const std::u16string& text) {
  // The size counts bytes and includes the terminator: "C:\SW\DATA" has 10 characters, so 22 bytes
  // are written.
  EXPECT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE_64, key, name, VQ_REG_TEXT, text.c_str(),
                               static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t))),
            0)
      << "cannot write the setting";
}

// A file that cannot be opened reads as an empty string, which is how a missing log becomes an
// empty list of entries.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

void registerWithVqregsvr(const vqwin::testing::TempRoot& root, const std::string& library) {
  const std::string out = root.path() + "/vqregsvr.out";
  const std::string err = root.path() + "/vqregsvr.err";
  const std::string folder = vqwin::testing::program_folder();
  vqwin::testing::HostChild child(folder + "/vqregsvr", {folder + "/" + library}, out, err);
  // ASSERT returns from this function, so a child that did not start is never waited for.
  ASSERT_TRUE(child.started()) << "vqregsvr does not start: " << child.spawn_error();
  EXPECT_EQ(child.wait(), 0) << "vqregsvr " << library << ": " << readFile(out) << readFile(err);
}

HandlerRoot::HandlerRoot() {
  setText(kInstallInfoKey, u"DataPath", u"C:\\SW\\DATA");
  setText(kInstallInfoKey, u"LogsPath", u"C:\\SW\\LOGS");
  setText(kServerInstallInfoKey, u"InstallData", u"C:\\KORDB\\DATA");
  std::error_code error;
  std::filesystem::create_directories(dataFolder(), error);
  EXPECT_FALSE(error) << dataFolder() << ": " << error.message();
  std::filesystem::create_directories(logsFolder(), error);
  EXPECT_FALSE(error) << logsFolder() << ": " << error.message();
  for (const char* library : {"libw64swehrb.so", "libw64vlbackuprb.so"}) registerWithVqregsvr(root_, library);
}

HandlerRoot::~HandlerRoot() = default;

std::string HandlerRoot::dataFolder() const { return root_.drive_c() + "/SW/DATA"; }

std::string HandlerRoot::logsFolder() const { return root_.drive_c() + "/SW/LOGS"; }

std::vector<LogEntry> HandlerRoot::log() const { return readHandlerLog(logsFolder()); }

std::vector<LogEntry> readHandlerLog(const std::string& logsFolder) {
  std::vector<LogEntry> entries;
  const std::string text = readFile(logsFolder + "/swevent.log");
  size_t at = 0;
  while (at < text.size()) {
    // Entries end in CR LF, so a lone line feed inside a text stays within its line. A text that
    // itself holds CR LF is split here and joined again below: "I  7  a", then a line "      b",
    // becomes one entry with a plain line feed between. Continuation lines before the first entry
    // are dropped.
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    // A line that starts with a blank continues the entry before it.
    if (!line.empty() && line[0] != ' ') {
      entries.push_back({line[0], line});
    } else if (!entries.empty()) {
      entries.back().text += "\n" + line;
    }
    at = end + 2;
  }
  return entries;
}

}  // namespace sweh::testing
