// The fixture of the executor's run tests: the parse fixture's root (install data,
// schema, message bundle, SAX reader) plus the database location `C:\data\sales`
// holding the samples' data files, and a recording fake that answers 4242 for
// ORDERS' identifier and 7001 for index identifiers. A run over a sample or a written
// description gives its result, message and log texts; the fake keeps the calls and
// the catalogue. Single-threaded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "classlib/pcom/agg_object.h"
#include "classlib/reference.h"
#include "copybook/exec/copybook_exec.h"
#include "copybook/exec/schema_executor.h"
#include "platform/win32/task_allocator.h"
#include "copybook/testing/model_dump.h"
#include "copybook/testing/parse_fixture.h"
#include "copybook/testing/recording_exec.h"
#include "platform/win32/path_map.h"

namespace copybook::testing {

inline constexpr char kLocation[] = "C:\\data\\sales";

struct ExecRun {
  int16_t result = 0;
  std::string message;            // UTF-8
  std::vector<std::string> log;   // the texts of the lines written during the run
};

// What Execute answered: result, status and the message pointer.
struct ExecuteCall {
  int32_t result = 0;
  int32_t status = -1;
  bool messageTouched = false;
  bool messageNull = false;
  std::string message;  // a copy of the text it pointed at
};

// Execute on a new executor instance made as the component's creator makes it (not
// through the registry), with null status or message addresses when asked.
inline ExecuteCall execute(const char* path, IExecSession* session, IExecDatabase* database, bool nullStatus = false,
                           bool nullMessage = false) {
  vq::Reference<ICopybookExecutor> executor;
  EXPECT_EQ(vq::pcom::AggObject<CopybookExec>::CreateInstance(nullptr, nullptr, IID_ICopybookExecutor,
                                                              executor.putVoid()),
            S_OK);
  ExecuteCall call;
  char sentinel = 0;
  char* message = &sentinel;
  call.result = executor->Execute(session, database, path, nullStatus ? nullptr : &call.status,
                                  nullMessage ? nullptr : &message);
  call.messageTouched = message != &sentinel;
  call.messageNull = message == nullptr;
  if (call.messageTouched && message) {
    call.message = message;
    CoTaskMemFree(message);
  }
  return call;
}

inline std::string sampleFolder() { return copybookSourceFolder() + "/testing/samples"; }

inline std::string windowsPath(const std::string& host) { return utf8(vq::String(vqwin::windows_path(host).c_str())); }

class ExecFixture : public ParseFixture {
 protected:
  explicit ExecFixture(ExecutorRootOptions options = {}) : ParseFixture(options) {
    std::filesystem::create_directories(dataFolder());
    for (const char* name : {"CUST.DAT", "ORD.DAT", "POLICY.DAT", "TYPES.DAT"}) {
      std::ofstream(dataFolder() + "/" + name) << "data";
    }
    std::filesystem::create_directories(xmlFolder());
    m_fake.setLocation(std::string(kLocation));
    m_fake.setTableId("ORDERS", 4242);
    m_fake.setIndexId(7001);
  }

  std::string dataFolder() const { return m_root.root().drive_c() + "/data/sales"; }
  std::string xmlFolder() const { return m_root.root().drive_c() + "/xml"; }

  // A description written to C:\xml\<name>; its Windows path.
  std::string writeXml(const std::string& name, const std::string& bytes) {
    std::ofstream(xmlFolder() + "/" + name, std::ios::binary) << bytes;
    return std::string("C:\\xml\\") + name;
  }
  // A sample's text, with `from` replaced by `to` when given.
  static std::string sampleText(const std::string& name, const std::string& from = "", const std::string& to = "") {
    std::string text = readHostFile(sampleFolder() + "/" + name);
    if (!from.empty()) {
      const size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
  }
  static std::string samplePath(const std::string& name) { return windowsPath(sampleFolder() + "/" + name); }
  static std::string golden(const std::string& name) { return readHostFile(sampleFolder() + "/" + name); }

  ExecRun runPath(const std::string& path) { return runWith(path, m_fake.session(), m_fake.database()); }
  ExecRun runSample(const std::string& name) { return runPath(samplePath(name)); }

  ExecRun runWith(const std::string& path, IExecSession* session, IExecDatabase* database) {
    const size_t before = logTexts().size();
    ExecRun run;
    CSchemaExecutor executor(vq::String(path.c_str(), -1, nullptr), session, database);
    run.result = executor.run();
    run.message = utf8(executor.getMessage());
    std::vector<std::string> all = logTexts();
    run.log.assign(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
    return run;
  }

  // Every line of the log without its time stamp.
  std::vector<std::string> logTexts() const {
    std::vector<std::string> texts;
    std::istringstream lines(log());
    std::string line;
    while (std::getline(lines, line)) {
      const size_t bar = line.find(" | ");
      texts.push_back(bar == std::string::npos ? line : line.substr(bar + 3));
    }
    return texts;
  }

  RecordingExec m_fake;
};

}  // namespace copybook::testing
