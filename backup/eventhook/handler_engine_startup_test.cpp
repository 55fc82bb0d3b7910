// The handler's start inside the engine: vqregsvr's registration, the engine's
// hand-shake and service table, the first log entry in the user's language, and what
// the backup API then sees; an engine that refuses the handler leaves the API an
// install error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/eventhook/testing/installed_handler.h"
#include "core/vq_registry.h"
#include "platform/vcde/hook/hook_module_loader.h"

namespace sweh::testing {
namespace {

// A text value of the machine hive; "<missing>" when it cannot be read.
std::u16string registryText(const std::u16string& key, const char16_t* name) {
  char16_t text[1024] = {};
  uint32_t size = sizeof text;
  uint32_t type = 0;
  if (VQRegistryGetValue(VQ_REG_LOCAL_MACHINE_64, key.c_str(), name, &type, text, &size) != 0 || type != VQ_REG_TEXT) {
    return u"<missing>";
  }
  return text;
}

class HandlerEngineStartupTest : public ::testing::Test {
 protected:
  InstalledHandler handler_;
};

TEST_F(HandlerEngineStartupTest, TheEngineLoadsTheRegisteredHandlerWhichStartsOff) {
  const std::u16string modules = vcde::hook::kHookModulesKey;
  EXPECT_EQ(registryText(modules, u"SW Event Handler"), u"c:\\kordb\\bin\\libw64sweh.so");
  EXPECT_EQ(registryText(modules + u"\\SW Event Handler", nullptr), u"SW Event Handler");
  EXPECT_EQ(registryText(modules + u"\\SW Event Handler", u"Description"), u"Stashwell Event Handler");

  ASSERT_TRUE(handler_.start()) << handler_.engine().log();
  const std::string engineLog = handler_.engine().log();
  EXPECT_NE(engineLog.find("hand-shake accepted, out word 4096"), std::string::npos) << engineLog;
  EXPECT_NE(engineLog.find("started with 9 service items, callback registered"), std::string::npos) << engineLog;
  EXPECT_EQ(handler_.status(), BACKUP_OFF);
  EXPECT_EQ(handler_.logDir(), "C:\\SW\\LOGS");
  EXPECT_EQ(handler_.dfl(), "<none>");
  EXPECT_EQ(handler_.stop(), 0) << handler_.engine().log();
}

struct LocaleRow {
  const char* name;
  const char* lang;
  const char* activated;  // the first entry's text
};

void PrintTo(const LocaleRow& row, std::ostream* out) { *out << row.name; }

class HandlerEngineLocaleTest : public HandlerEngineStartupTest, public ::testing::WithParamInterface<LocaleRow> {};

TEST_P(HandlerEngineLocaleTest, TheFirstEntrySaysTheHandlerIsActivated) {
  ASSERT_TRUE(handler_.start({{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", GetParam().lang}}))
      << handler_.engine().log();
  const std::vector<LogEntry> entries = handler_.log();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 'I');
  const std::string& text = entries[0].text;
  const std::string activated = GetParam().activated;
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), activated.size())), activated) << text;
}

INSTANTIATE_TEST_SUITE_P(Rows, HandlerEngineLocaleTest,
                         ::testing::Values(LocaleRow{"English", "C.UTF-8", "Stashwell event handler is activated."},
                                           LocaleRow{"Japanese", "ja_JP.UTF-8",
                                                     "Stashwell のイベント ハンドラはアクティブになっています。"}),
                         [](const ::testing::TestParamInfo<LocaleRow>& info) { return std::string(info.param.name); });

// An engine that refuses the handler serves without its callback: backup commands
// come back unanswered, and nothing of the handler ran.
struct RefusalRow {
  const char* name;
  EngineEnvironment environment;
  const char* engineSays;
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class HandlerEngineRefusalTest : public HandlerEngineStartupTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(HandlerEngineRefusalTest, TheApiReportsAnInstallError) {
  ASSERT_TRUE(handler_.start(GetParam().environment)) << handler_.engine().log();
  const std::string engineLog = handler_.engine().log();
  EXPECT_NE(engineLog.find(GetParam().engineSays), std::string::npos) << engineLog;
  EXPECT_EQ(handler_.status(), BACKUP_INSTALL_ERROR);
  EXPECT_EQ(handler_.setOn(), BACKUP_INSTALL_ERROR);
  EXPECT_TRUE(handler_.log().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HandlerEngineRefusalTest,
    ::testing::Values(RefusalRow{"HandshakeVersion1", {{"VCDE_HANDSHAKE_VERSION", "1"}}, "hook hand-shake failed"},
                      RefusalRow{"NoExecuteService", {{"VCDE_HOOK_OMIT", "0x8103"}}, "hookStartup answered -2"}),
    [](const ::testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sweh::testing
