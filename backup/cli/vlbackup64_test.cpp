// The built vlbackup64, each run in a process of its own on a test root of its own,
// against the fake client interface steered by its script file: the output byte for
// byte in both locales, the exit code and the requests the fake saw; the locale
// fall-backs; a message set that cannot be made; an output that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/cli/testing/expected_output.h"
#include "backup/cli/testing/program_root.h"
#include "backup/eventhook/sw_registry.h"
#include "classlib/i18n/testing/locale_variables.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/child_process.h"

namespace vlbackup::testing {
namespace {

using vlbackupapi::testing::FakeVcifFileAnswer;

// The fake's answer to a backup command that yields `result`: the handler's reply
// character, or for 6 the engine's status 3001 (mapped so for the status request only).
FakeVcifFileAnswer answerFor(int result) {
  if (result == 6) return {42, 3001};
  return {42, 0, char('0' + result)};
}

struct Locale {
  const char* lang;
  const ExpectedTexts& texts;
};

const Locale kLocales[] = {{"C.UTF-8", englishTexts()}, {"ja_JP.UTF-8", japaneseTexts()}};

// A root with the fake in place and the locale variables of its own runs.
class Vlbackup64Test : public ::testing::Test {
 protected:
  // Clears LC_ALL and LC_MESSAGES and sets LANG for the runs that follow.
  void useLang(const char* lang) {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", lang, 1);
  }

  vq::i18n::testing::LocaleVariables locale_;
  FakeClientRoot root_;
};

// --- Commands and their results ---

struct ResultCase {
  const char* command;
  int result;
  const char* letter;  // the command letter sent
};

void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.command << " answered " << c.result; }

std::string resultTitle(const ::testing::TestParamInfo<ResultCase>& info) {
  return std::string(info.param.command + 1) + "_" + std::to_string(info.param.result);
}

class Vlbackup64ResultTest : public Vlbackup64Test, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(Vlbackup64ResultTest, PrintsTheResultsLineInBothLocalesAndSendsTheCommand) {
  const ResultCase& c = GetParam();
  const bool off = std::string(c.command) == "-off";
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.lang);
    useLang(locale.lang);
    // Turning off asks the state first; "off" there adds no line.
    std::vector<FakeVcifFileAnswer> answers;
    if (off) answers.push_back({42, 0, '2'});
    answers.push_back(answerFor(c.result));
    root_.script(answers);

    const ProgramRun run = root_.run({c.command});
    EXPECT_EQ(run.out, kBanner + locale.texts.result(c.result)) << run.err;
    EXPECT_EQ(run.exitCode, (c.result == 3 || c.result == 5 || c.result == 6) ? 1 : 0);
    std::vector<std::string> expected = {std::string("42 ") + c.letter, "28"};
    if (off) expected.insert(expected.begin(), {"42 C", "28"});
    EXPECT_EQ(root_.requests(), expected);
  }
}

std::vector<ResultCase> resultCases() {
  std::vector<ResultCase> cases;
  for (int result = 0; result <= 5; ++result) {
    cases.push_back({"-on", result, "A"});
    cases.push_back({"-off", result, "B"});
    cases.push_back({"-status", result, "C"});
  }
  cases.push_back({"-status", 6, "C"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Results, Vlbackup64ResultTest, ::testing::ValuesIn(resultCases()), resultTitle);

TEST_F(Vlbackup64Test, TurningOffWhileOnWithErrorsPrintsThatStateFirst) {
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.lang);
    useLang(locale.lang);
    root_.script({{42, 0, '1'}, {42, 0, '2'}});
    const ProgramRun run = root_.run({"-off"});
    EXPECT_EQ(run.out, kBanner + locale.texts.result(1) + locale.texts.result(2)) << run.err;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(root_.requests(), (std::vector<std::string>{"42 C", "28", "42 B", "28"}));
  }
}

TEST_F(Vlbackup64Test, OtherSpellingsRunTheirCommand) {
  struct Case {
    const char* argument;
    const char* letter;
  };
  const Case cases[] = {{"-on=x", "A"}, {"/ON", "A"}, {"/STATUS", "C"}, {"--status", "C"}, {"-Status", "C"}};
  useLang("C.UTF-8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    root_.script({{42, 0, '4'}});
    const ProgramRun run = root_.run({c.argument});
    EXPECT_EQ(run.out, kBanner + englishTexts().result(4)) << run.err;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(root_.requests(), (std::vector<std::string>{std::string("42 ") + c.letter, "28"}));
  }
}

TEST_F(Vlbackup64Test, WithoutALogsPathItsPlaceholderStandsInTheLines) {
  ASSERT_EQ(VQRegistryDeleteValue(VQ_REG_LOCAL_MACHINE_64, kInstallInfoKey, u"LogsPath"), 0);
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.lang);
    useLang(locale.lang);
    for (int result : {1, 3}) {
      root_.script({answerFor(result)});
      const ProgramRun run = root_.run({"-status"});
      EXPECT_EQ(run.out, kBanner + locale.texts.result(result, "{logs directory}")) << run.err;
    }
  }
}

// --- Command lines that send nothing ---

struct CommandLineCase {
  const char* title;
  std::vector<std::string> args;
  std::vector<std::string> invalid;  // the names of the STR_INVALIDOPTION lines
  int exitCode;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.title; }

class Vlbackup64CommandLineTest : public Vlbackup64Test, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(Vlbackup64CommandLineTest, PrintsTheUsageAndSendsNothing) {
  const CommandLineCase& c = GetParam();
  for (const Locale& locale : kLocales) {
    SCOPED_TRACE(locale.lang);
    useLang(locale.lang);
    root_.script({});
    const ProgramRun run = root_.run(c.args);
    std::string expected = kBanner;
    for (const std::string& name : c.invalid) expected += locale.texts.invalidOption(name);
    EXPECT_EQ(run.out, expected + locale.texts.usage) << run.err;
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_TRUE(root_.requests().empty());
  }
}

const CommandLineCase kCommandLines[] = {
    {"none", {}, {}, 1},
    {"on_and_off", {"-on", "-off"}, {}, 1},
    {"one_empty_argument", {""}, {}, 1},
    {"h", {"-h"}, {}, 0},
    {"question_mark", {"-?"}, {}, 0},
    {"slash_question_mark", {"/?"}, {}, 0},
    {"slash_upper_h", {"/H"}, {}, 0},
    {"double_dash_h", {"--h"}, {}, 0},
    {"word", {"on"}, {""}, 1},
    {"on_and_a_word", {"-on", "extra"}, {""}, 1},
    {"undefined", {"-x"}, {"x"}, 1},
    {"on_and_undefined", {"-on", "-x"}, {"x"}, 1},
    {"one_argument_with_a_blank", {"-on x"}, {"on x"}, 1},
    {"japanese_name", {"-オン"}, {"オン"}, 1},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, Vlbackup64CommandLineTest, ::testing::ValuesIn(kCommandLines),
                         [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.title; });

// --- The locale of the messages ---

TEST_F(Vlbackup64Test, TheLocaleVariablesChooseTheLanguage) {
  struct Case {
    const char* title;
    std::vector<std::pair<const char*, const char*>> variables;
    const ExpectedTexts& texts;
  };
  const Case cases[] = {
      {"LC_ALL over LANG", {{"LC_ALL", "ja_JP.UTF-8"}, {"LANG", "en_US.UTF-8"}}, japaneseTexts()},
      {"LC_MESSAGES alone", {{"LC_MESSAGES", "ja_JP.UTF-8"}}, japaneseTexts()},
      {"a locale without texts", {{"LANG", "fr_FR.UTF-8"}}, englishTexts()},
      {"the C locale", {{"LANG", "C"}}, englishTexts()},
      {"no locale variable", {}, englishTexts()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    for (const auto& [name, value] : c.variables) setenv(name, value, 1);
    root_.script({answerFor(2)});
    const ProgramRun run = root_.run({"-status"});
    EXPECT_EQ(run.out, kBanner + c.texts.result(2)) << run.err;
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST_F(Vlbackup64Test, WithoutTheJapaneseSetJapaneseFallsBackToEnglish) {
  const ProgramRun removed =
      runProgram("vqreg", {"deltree", "HKCR", "Velqor.VlBackupMsg.StringBundle.ja_JP"}, root_.root().path());
  ASSERT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  useLang("ja_JP.UTF-8");
  root_.script({answerFor(2)});
  const ProgramRun run = root_.run({"-status"});
  EXPECT_EQ(run.out, kBanner + englishTexts().result(2)) << run.err;
  EXPECT_EQ(run.exitCode, 0);
}

// --- A message set that cannot be made ---

void expectNoMessageSet(const FakeClientRoot& root) {
  root.script({answerFor(2)});
  const ProgramRun run = root.run({"-status"});
  EXPECT_EQ(run.out, kNoMessageSetLine) << run.err;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(root.requests().empty());
}

TEST_F(Vlbackup64Test, AnUnregisteredBundleLibraryStopsTheStart) {
  const ProgramRun unregistered =
      runProgram("vqregsvr", {"-u", vqwin::testing::program_folder() + "/libw64vlbackuprb.so"}, root_.root().path());
  ASSERT_EQ(unregistered.exitCode, 0) << unregistered.out << unregistered.err;
  expectNoMessageSet(root_);
}

TEST_F(Vlbackup64Test, ARegisteredBundleLibraryWhoseFileIsGoneStopsTheStart) {
  // Copies in the installation folder, the core runtime beside the bundle library so
  // that registration can load it; then the bundle library goes.
  const std::string folder = root_.clientFolder();
  for (const char* library : {"libw64vlbackuprb.so", "libw64vqcore3.so"}) {
    std::filesystem::copy_file(vqwin::testing::program_folder() + "/" + library, folder + "/" + library);
  }
  const ProgramRun registered = runProgram("vqregsvr", {folder + "/libw64vlbackuprb.so"}, root_.root().path());
  ASSERT_EQ(registered.exitCode, 0) << registered.out << registered.err;
  std::filesystem::remove(folder + "/libw64vlbackuprb.so");
  expectNoMessageSet(root_);
}

// --- An output that cannot be written ---

TEST_F(Vlbackup64Test, AFullOutputDeviceEndsWithExitCode1) {
  useLang("C.UTF-8");
  const std::vector<std::vector<std::string>> lines = {{"-status"}, {"-off"}, {"-h"}, {}, {"-x"}};
  for (const auto& line : lines) {
    SCOPED_TRACE(line.empty() ? "no argument" : line[0]);
    root_.script({answerFor(2), answerFor(2)});
    const ProgramRun run = root_.run(line, "/dev/full");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace vlbackup::testing
