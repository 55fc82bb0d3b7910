// The message set of libw64swehrb.so looked up through vq::i18n::StringBundle after
// registration in a fresh stand-in root: every English text byte for byte against
// the texts below (written independently of the library's own tables); the Japanese
// texts, which were written for this system, as a translation: every key present,
// with the English text's placeholders, numbers and Latin names, and the rows below
// exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundles/common/testing/bundle_libraries.h"
#include "bundles/common/testing/message_texts.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/reference.h"
#include "classlib/testing/library_environment.h"

namespace vq::bundles::testing {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

const std::vector<ExpectedText>& vlBackupEHMsgEnglish() {
  static const std::vector<ExpectedText> rows = {
    {u"STR_EXCEPTION_EHLOOP", R"~(An exception occurred in the event handler processing loop.)~"},
    {u"STR_EXCEPTION", R"~({0} Error code 0x{1} is returned.)~"},
    {u"STR_EXCEPTION_VLBACKUPON", R"~(An exception occurred while processing Stashwell ON request.)~"},
    {u"STR_EXCEPTION_VLBACKUPOFF", R"~(An exception occurred while processing Stashwell OFF request.)~"},
    {u"STR_STATE_POSTCRASH", R"~(Event handler is in recovery state from Velqor KORDB engine restart.)~"},
    {u"STR_ERR_DFLLOC_MISSING", R"~(Error reading the durable file location. Please reinstall your Stashwell software.)~"},
    {u"STR_STARTCO", R"~(Continuous operation started by a process other than Stashwell for these files: {0})~"},
    {u"STR_ENDCO_ALL", R"~(Continuous operation ended by a process other than Stashwell for all files previously in continuous operation mode.)~"},
    {u"STR_ENDCO_ALL_ERROR", R"~(A process other than Stashwell is unable to end continuous operation for all files. Tavrin status {0} is returned when trying to end continuous operation on {1}. If you can resolve the error, you may be able to end continuous operation by restarting the Velqor KORDB engine then opening and closing the file with Call Bench or VCK.)~"},
    {u"STR_ENDCO_ALL_CONTINUEON_ERROR", R"~(Continuous operation ended by a process other than Stashwell for all files except: {0})~"},
    {u"STR_ENDCO_SOME", R"~(Continuous operation ended by a process other than Stashwell for these files: {0})~"},
    {u"STR_ENDCO_SOME_ERROR", R"~(A process other than Stashwell is unable to end continuous operation for all files. Tavrin status {0} is returned when trying to end continuous operation on {1}.)~"},
    {u"STR_ENDCO_SOME_CONTINUEON_ERROR", R"~(Continuous operation ended by a process other than Stashwell for these files: {0} However, continuous operation did not successfully end on these files: {1})~"},
    {u"STR_BACKUPON", R"~(Stashwell is now ON.)~"},
    {u"STR_BACKUPON_FILES", R"~(Stashwell is now ON for these files: {0})~"},
    {u"STR_INCLUDELIST_FILE", R"~(Stashwell will attempt to put into Continous operations the following file from the include file list: {0})~"},
    {u"STR_BACKUPON_ATTEMPTEDLIST", R"~(Stashwell is unable to complete the ON request and cannot determine the files that were successful. The files attempted are: {0})~"},
    {u"STR_BACKUPON_ERROR22", R"~(Tavrin status 22 is encountered. The data buffer parameter specified by the application is not large enough to accommodate the list of files that Stashwell could not put into continuous operation.)~"},
    {u"STR_BACKUPON_ERROR101", R"~(Tavrin status 101 is encountered. There is not enough operating system memory available to turn Stashwell ON. To fix this problem, perform one or more of the following: (1) Go to Performance tuning in the server configuration and decrease the value for the Cache Allocation configuration option. (2) Add memory to the server.)~"},
    {u"STR_BACKUPOFF_FILES", R"~(Stashwell is now OFF for these files: {0})~"},
    {u"STR_BACKUPOFF_ERROR", R"~(Stashwell is unable to complete the OFF request for these files: {0})~"},
    {u"STR_BACKUPOFF", R"~(Stashwell is now OFF.)~"},
    {u"STR_GETSTATUS_ERROR", R"~(Stashwell is unable to complete the STATUS request. No valid status is returned.)~"},
    {u"STR_EXTSTAT_NAME_ERROR", R"~(Error getting file name (Status {0}). Stashwell cannot be turned ON for a file.)~"},
    {u"STR_BACKUPON_FILE", R"~(Stashwell is now ON for this file: {0})~"},
    {u"STR_BACKUPON_ERROR_FILE", R"~(Stashwell is unable to complete the ON request for the file: {0} (Status {1}))~"},
    {u"STR_BACKUPON_ERROR_DELTA_FILE", R"~(Stashwell is unable to complete the ON request for the file: {0} (Status {1}). Delta file already exists in the directory.)~"},
    {u"STR_UNKNOWN_EXCEPTION_FILE", R"~(Stashwell encountered an unknown exception and is unable to complete the ON request for a file.)~"},
    {u"STR_EXCEPTION_FILE", R"~({0} Error code 0x{1} is returned. Stashwell is unable to complete the ON request for a file.)~"},
    {u"STR_POSTCRASH_LIST_FILES", R"~(Stashwell had the following files in continuous operation when the database engine was restarted. Stashwell will now open and close the files to roll in their delta files: {0})~"},
    {u"STR_POSTCRASH_OPEN_FILE_ERROR", R"~(Stashwell received status {1} when attempting to open file {0} to roll in delta file.)~"},
    {u"STR_POSTCRASH_EXTSTAT_FILE_ERROR", R"~(Stashwell received status {1} when attempting to get status of file {0} while rolling in delta file.)~"},
    {u"STR_POSTCRASH_FILE_ROLLIN", R"~(Stashwell rolled in {0}.)~"},
    {u"STR_POSTCRASH_CLOSE_FILE_ERROR", R"~(Stashwell received status {1} when attempting to close file {0} after rolling in delta file.)~"},
    {u"STR_POSTCRASH_ROLLIN_TIMEOUT", R"~(Timeout rolling in delta file for {0}. The delta file will continue to grow if database changes are made to the original file until you roll in the delta file. You can roll in the delta file by opening the original file using Velqor Command Desk or Call Bench utility.)~"},
    {u"STR_POSTCRASH_EXC", R"~({0} Error code 0x{1} is returned. Stashwell is unable to roll in delta files after engine restart.)~"},
    {u"STR_POSTCRASH_UNKNOWN_EXC", R"~(Stashwell encountered an unknown exception and is unable to roll in delta files after engine start.)~"},
    {u"STR_SWON_NOEH_OLDVCDE", R"~(Unable to process the Stashwell ON request. You may have an incompatible Vaultcore. Reinstall your Stashwell software.)~"},
    {u"STR_SWOFF_NOEH_OLDVCDE", R"~(Unable to process the Stashwell OFF request. You may have an incompatible Vaultcore. Reinstall your Stashwell software.)~"},
    {u"STR_SWEH_LOADED", R"~(Stashwell event handler is activated.)~"},
    {u"STR_ARCHIVAL_LOGGING", R"~(Archival Logging is ON. Stashwell cannot be used at the same time as Archival Logging.)~"},
    {u"STR_VCDE_ERROR", R"~(Vaultcore status {0} returned.)~"},
    {u"STR_BACKUPEXCLUDE_FILES", R"~(Stashwell has excluded these files: {0})~"},
    {u"STR_BACKUPEXCLUDE_FILE", R"~(Stashwell has excluded this file: {0})~"},
  };
  return rows;
}

// The Japanese texts that are fixed word for word.
const std::vector<ExpectedText>& vlBackupEHMsgJapaneseFixed() {
  static const std::vector<ExpectedText> rows = {
    {u"STR_EXCEPTION", R"~({0} エラー コード 0x{1} が返されました。)~"},
    {u"STR_STATE_POSTCRASH", R"~(イベント ハンドラは、Velqor KORDB エンジン再起動後の回復状態にあります。)~"},
    {u"STR_BACKUPON", R"~(Stashwell は現在オンになっています。)~"},
    {u"STR_INCLUDELIST_FILE", R"~(Stashwell はインクルード ファイル一覧から次のファイルを Continous オペレーションに置くことを試みます: {0})~"},
    {u"STR_POSTCRASH_FILE_ROLLIN", R"~({0} をロール インしました。)~"},
    {u"STR_SWEH_LOADED", R"~(Stashwell のイベント ハンドラはアクティブになっています。)~"},
    {u"STR_VCDE_ERROR", R"~(Vaultcore ステータス {0} が返されました。)~"},
  };
  return rows;
}

constexpr char kLibrary[] = "libw64swehrb.so";
using SwehRbTest = RegisteredLibraryTest<kLibrary>;

TEST_F(SwehRbTest, EveryEnglishKeyHasItsText) { expectSet(u"VlBackupEHMsg", u"en_US", vlBackupEHMsgEnglish()); }

TEST_F(SwehRbTest, EveryJapaneseTextTranslatesItsEnglishText) {
  expectTranslation(u"VlBackupEHMsg", vlBackupEHMsgEnglish(), vlBackupEHMsgJapaneseFixed(),
                    {"Stashwell", "Velqor KORDB", "Velqor Command Desk", "Vaultcore", "Tavrin", "Call Bench", "VCK",
                     "Archival Logging", "Cache Allocation", "0x"});
}

// Continuous operation keeps its English first word in Japanese; the one English
// text that misspells it keeps the misspelling.
TEST_F(SwehRbTest, ContinuousOperationIsWrittenTheFixedWay) {
  Reference<i18n::StringBundle> japanese = bundleFor(u"VlBackupEHMsg", u"ja_JP");
  ASSERT_TRUE(japanese);
  for (const ExpectedText& row : vlBackupEHMsgEnglish()) {
    const bool continuous = row.text.find("ontinuous operation") != std::string::npos;
    const bool misspelt = row.text.find("Continous operation") != std::string::npos;
    if (!continuous && !misspelt) continue;
    const std::string text = textOf(*japanese, row.key);
    const char* expected = misspelt ? "Continous オペレーション" : "Continuous オペレーション";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_EQ(text.find("operation"), std::string::npos) << text;
  }
}

TEST_F(SwehRbTest, AKeyTheSetDoesNotHoldIsNotFound) {
  expectNotFound(u"VlBackupEHMsg", {u"STR_NO_SUCH_KEY", u"STR_BU_ON", u"str_backupon", u"STR_BACKUPON "});
}

}  // namespace
}  // namespace vq::bundles::testing
