// The message sets of libw64vlbackuprb.so looked up through vq::i18n::StringBundle
// after registration in a fresh stand-in root: every key of every set in both
// locales, byte for byte against the texts below (written independently of the
// library's own tables), and the answers for keys a set does not hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundles/common/testing/bundle_libraries.h"
#include "bundles/common/testing/message_texts.h"
#include "classlib/i18n/resource_bundle.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/reference.h"
#include "classlib/testing/library_environment.h"
#include "core/vq_com.h"
#include "platform/win32/utf.h"

namespace vq::bundles::testing {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

const std::vector<ExpectedText>& vlBackupMsgEnglish() {
  static const std::vector<ExpectedText> rows = {
    {u"STR_APPNAME", R"~(Velqor Stashwell Utility Version {0})~"},
    {u"STR_USAGE", lines({R"~()~",
            R"~(Usage:   vlbackup [-on | -off | -status])~",
            R"~()~",
            R"~(Options: -on      Turns Stashwell ON.)~",
            R"~(         -off     Turns Stashwell OFF.)~",
            R"~(         -status  Displays current state of Stashwell)~",
            R"~(                  (ON, OFF, ON-WITH-ERROR, BUSY.))~",
            R"~(         -? | -h  This help screen.)~",
            R"~(    )~"})},
    {u"STR_INVALIDOPTION", R"~(Error: invalid option "{0}")~"},
    {u"STR_BU_ON", R"~(Stashwell is now ON.)~"},
    {u"STR_BU_ON_WITHERROR", R"~(Stashwell is now ON, but errors occurred. Check the log file in {0} for details.)~"},
    {u"STR_BU_INSTALL_ERROR", R"~(Unable to launch Stashwell. Verify that Velqor KORDB services are started. If Velqor KORDB services are started, you may have an incompatible Vaultcore or incomplete Stashwell installation. In either case, you should uninstall and reinstall your Stashwell software.)~"},
    {u"STR_BU_OFF", R"~(Stashwell is now OFF.)~"},
    {u"STR_BU_BUSY", R"~(Stashwell is busy. Please try the command again later.)~"},
    {u"STR_BU_ERROR", R"~(Stashwell encountered an error. Check the log file in {0} for details.)~"},
    {u"STR_LOGPATH_PLACEHOLDER", R"~({logs directory})~"},
    {u"STR_MAIN_EXCEPTION", R"~(The command did not complete successfully. Error code 0x{1} ({2}) is returned. Check the log file in {0} for details.)~"},
    {u"STR_MAIN_UNKNOWN_EXCEPTION", R"~(Stashwell encountered an unexpected error. Check the log file in {0} for details, and contact Velqor support for help.)~"},
  };
  return rows;
}

const std::vector<ExpectedText>& vlBackupMsgJapanese() {
  static const std::vector<ExpectedText> rows = {
    {u"STR_APPNAME", R"~(Velqor Stashwell Utility Version {0})~"},
    {u"STR_USAGE", lines({R"~()~",
            R"~(使用法:     vlbackup [-on | -off | -status])~",
            R"~()~",
            R"~(オプション: -on      Stashwell をオンにします。)~",
            R"~(            -off     Stashwell をオフにします。)~",
            R"~(            -status  Stashwell の現在の状態を表示します。)~",
            R"~(                     (ON、OFF、ON-WITH-ERROR、BUSY))~",
            R"~(            -? | -h  このヘルプ画面を表示します。)~",
            R"~(    )~"})},
    {u"STR_INVALIDOPTION", R"~(エラー: 不正なオプション "{0}")~"},
    {u"STR_BU_ON", R"~(Stashwell は現在オンになっています。)~"},
    {u"STR_BU_ON_WITHERROR", R"~(Stashwell はオンになっていますが、エラーが発生しました。詳細については、{0} 内のログ ファイルを調べてください。)~"},
    {u"STR_BU_INSTALL_ERROR", R"~(Stashwell を起動できません。Velqor KORDB サービスが開始されていることを確認してください。Velqor KORDB サービスが開始されている場合は、互換性のない Vaultcore または Stashwell がインストールされている可能性があります。どちらの場合も Stashwell ソフトウェアをアンインストール後、再インストールしてください。)~"},
    {u"STR_BU_OFF", R"~(Stashwell は現在オフになっています。)~"},
    {u"STR_BU_BUSY", R"~(Stashwell はビジーです。後でコマンドを再試行してください。)~"},
    {u"STR_BU_ERROR", R"~(Stashwell でエラーが発生しました。詳細については、{0} 内のログ ファイルを調べてください。)~"},
    {u"STR_LOGPATH_PLACEHOLDER", R"~({logs directory})~"},
    {u"STR_MAIN_EXCEPTION", R"~(コマンドは成功しませんでした。エラー コード 0x{1} ({2}) が返されました。詳細については、{0} 内のログ ファイルを調べてください。)~"},
    {u"STR_MAIN_UNKNOWN_EXCEPTION", R"~(Stashwell で予期しないエラーが発生しました。詳細については、{0} 内のログ ファイルを調べてください。問題が解決しない場合は、Velqor サポートにお問い合わせください。)~"},
  };
  return rows;
}

// Served by both classes of the set.
const std::vector<ExpectedText>& vlBackupAPIMsg() {
  static const std::vector<ExpectedText> rows = {
    {u"STR_BU_ON", R"~(Stashwell is now ON.)~"},
    {u"STR_BU_ON_WITHERROR", R"~(Stashwell is now ON but errors occurred. Check the log file for details.)~"},
    {u"STR_BU_OFF", R"~(Stashwell is now OFF.)~"},
    {u"STR_BU_ERROR", R"~(Stashwell encountered an error. Check the log file for details.)~"},
    {u"STR_BU_BUSY", R"~(Stashwell is busy. Please try the command again later.)~"},
    {u"STR_NO_SWSTATUS_RETURNED", R"~(Stashwell is unable to get status. Please restart your Velqor KORDB engine before proceeding.)~"},
    {u"STR_SWON_NOEH_OLDVCDE", R"~(Stashwell is unable to process the ON request. An incompatible Vaultcore or incomplete Stashwell installation was detected. Please reinstall your Stashwell software.)~"},
    {u"STR_SWON_VCDE_ERR", R"~(Stashwell is unable to complete the ON request. Tavrin status {0} is returned.)~"},
    {u"STR_SWOFF_NOEH_OLDVCDE", R"~(Stashwell is unable to complete the OFF request. An incompatible Vaultcore or incomplete Stashwell installation was detected. Please reinstall your Stashwell software.)~"},
    {u"STR_SWOFF_VCDE_ERR", R"~(Stashwell is unable to complete the OFF request. Tavrin status {0} is returned.)~"},
    {u"STR_SWSTATUS_NOEH_OLDVCDE", R"~(Stashwell is unable to complete the STATUS request. An incompatible Vaultcore or incomplete Stashwell installation was detected. Please reinstall your Stashwell software.)~"},
    {u"STR_SWSTATUS_VCDE_ERR", R"~(Stashwell is unable to complete the STATUS request. Tavrin status {0} is returned.)~"},
  };
  return rows;
}

const std::vector<ExpectedText>& vlBackupCommonMsgEnglish() {
  static const std::vector<ExpectedText> rows = {
    {u"STR_STATUS", R"~(Status)~"},
    {u"STR_DFLMGR_ERR_OPENFILE", R"~(Unable to open durable file.)~"},
    {u"STR_DFLMGR_ERR_DELETEFILE", R"~(Unable to delete durable file.)~"},
    {u"STR_DFLMGR_ERR_CHANGEATTRIB", R"~(Unable to change file attribute on durable file.)~"},
    {u"STR_DFLMGR_ERR_WRITETOFILE", R"~(Unable to create or open durable file for writing.)~"},
    {u"STR_DFLMGR_ERR_READFILE", R"~(Unable to create or open durable file for reading.)~"},
    {u"STR_DFLMGR_ERR_FINDFILE", R"~(Unable to find durable file location.)~"},
    {u"STR_DFLMGR_ERR_EMPTYLOC", R"~(Durable file location is blank.)~"},
    {u"STR_ERR_OPENFILE", R"~(Unable to open the exclude/include file.)~"},
    {u"STR_ERR_READFILE", R"~(Unable to open exclude/include file for reading.)~"},
    {u"STR_ERR_FINDFILE", R"~(Unable to find exclude/include file location.)~"},
    {u"STR_ERR_EMPTYLOC", R"~(Exclude/include file location is blank.)~"},
    {u"STR_ERR_PARSEPATTERN", R"~(Regular expression parser error while matching file "{0}" against exclude/include file list.)~"},
    {u"STR_IFL_ERR_PARSEPATTERN", R"~(Regular expression parser error while matching file "{0}" against include file list.)~"},
    {u"STR_ERR_FINDKORDB", R"~(Unable to find KORDB install directory.)~"},
    {u"STR_IFL_ERR_COLLECTDIRFILE", R"~(Unable to collect directory files from include file list.)~"},
    {u"STR_ERR_KORDBEMPTYLOC", R"~(KORDB install directory location is blank.)~"},
  };
  return rows;
}

const std::vector<ExpectedText>& vlBackupCommonMsgJapanese() {
  static const std::vector<ExpectedText> rows = {
    {u"STR_STATUS", R"~(ステータス)~"},
    {u"STR_DFLMGR_ERR_OPENFILE", R"~(永続ファイルを開けません。)~"},
    {u"STR_DFLMGR_ERR_DELETEFILE", R"~(永続ファイルを削除できません。)~"},
    {u"STR_DFLMGR_ERR_CHANGEATTRIB", R"~(永続ファイルのファイル属性を変更できません。)~"},
    {u"STR_DFLMGR_ERR_WRITETOFILE", R"~(永続ファイルを書き込み用で開く、または作成することができません。)~"},
    {u"STR_DFLMGR_ERR_READFILE", R"~(永続ファイルを読み取り用で開く、または作成することができません。)~"},
    {u"STR_DFLMGR_ERR_FINDFILE", R"~(永続ファイルのロケーションが見つかりません。)~"},
    {u"STR_DFLMGR_ERR_EMPTYLOC", R"~(永続ファイルのロケーションは記録されていません。)~"},
    {u"STR_ERR_OPENFILE", R"~(除外ファイルを開けません。)~"},
    {u"STR_ERR_READFILE", R"~(除外ファイルを読み取り用に開けません。)~"},
    {u"STR_ERR_FINDFILE", R"~(除外ファイルの場所が見つかりません。)~"},
    {u"STR_ERR_EMPTYLOC", R"~(除外ファイルの場所が空白です。)~"},
    {u"STR_ERR_PARSEPATTERN", R"~(ファイル "{0}" を除外ファイル一覧と照合しているときに正規表現の解析エラーが発生しました。)~"},
    {u"STR_IFL_ERR_PARSEPATTERN", R"~(Regular expression parser error while matching file "{0}" against include file list.)~"},
    {u"STR_IFL_ERR_COLLECTDIRFILE", R"~(Unable to collect directory files from include file list.)~"},
    {u"STR_ERR_FINDKORDB", R"~(KORDB インストール ディレクトリが見つかりません。)~"},
    {u"STR_ERR_KORDBEMPTYLOC", R"~(KORDB インストール ディレクトリの場所が空白です。)~"},
  };
  return rows;
}

constexpr char kLibrary[] = "libw64vlbackuprb.so";
using VlBackupRbTest = RegisteredLibraryTest<kLibrary>;

struct SetCase {
  const char* title;
  const char16_t* set;
  const char16_t* locale;
  const std::vector<ExpectedText>& (*rows)();
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.title; }

class VlBackupRbSetTest : public VlBackupRbTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(VlBackupRbSetTest, EveryKeyHasItsText) {
  expectSet(GetParam().set, GetParam().locale, GetParam().rows());
}

INSTANTIATE_TEST_SUITE_P(
    Sets, VlBackupRbSetTest,
    ::testing::Values(SetCase{"VlBackupMsgEnglish", u"VlBackupMsg", u"en_US", &vlBackupMsgEnglish},
                      SetCase{"VlBackupMsgJapanese", u"VlBackupMsg", u"ja_JP", &vlBackupMsgJapanese},
                      SetCase{"VlBackupAPIMsgEnglish", u"VlBackupAPIMsg", u"en_US", &vlBackupAPIMsg},
                      SetCase{"VlBackupAPIMsgJapanese", u"VlBackupAPIMsg", u"ja_JP", &vlBackupAPIMsg},
                      SetCase{"VlBackupCommonMsgEnglish", u"VlBackupCommonMsg", u"en_US", &vlBackupCommonMsgEnglish},
                      SetCase{"VlBackupCommonMsgJapanese", u"VlBackupCommonMsg", u"ja_JP",
                              &vlBackupCommonMsgJapanese}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.title); });

TEST_F(VlBackupRbTest, TheUsageTextKeepsItsLeadingLineFeedAndTrailingBlanks) {
  for (const char16_t* locale : {u"en_US", u"ja_JP"}) {
    Reference<i18n::StringBundle> bundle = bundleFor(u"VlBackupMsg", locale);
    ASSERT_TRUE(bundle);
    const std::string usage = textOf(*bundle, u"STR_USAGE");
    ASSERT_GT(usage.size(), 5u);
    EXPECT_EQ(usage.front(), '\n');
    EXPECT_EQ(usage.substr(usage.size() - 5), "\n    ") << "a last line of four blanks, no line feed after it";
  }
}

TEST_F(VlBackupRbTest, AKeyASetDoesNotHoldIsNotFound) {
  for (const char16_t* set : {u"VlBackupMsg", u"VlBackupAPIMsg", u"VlBackupCommonMsg"}) {
    SCOPED_TRACE(vqwin::to_utf8_replacing(set));
    // Keys of another set, a near miss in case and an empty key.
    expectNotFound(set, {u"STR_NO_SUCH_KEY", u"STR_STATUS_X", u"str_bu_on", u"", u"SCHEMAEXEC_MSG_N1"});
  }
}

// The component itself, as a client of the core runtime sees it: E_FAIL for a key
// without text, and the length rules of LoadStringW for one with text.
TEST_F(VlBackupRbTest, TheComponentAnswersEFailForAMissingKey) {
  CLSID clsid{};
  ASSERT_EQ(VQComClassIDFromProgID(u"Velqor.VlBackupMsg.StringBundle.en_US", &clsid), 0);
  Reference<IVQResourceBundle> component;
  ASSERT_EQ(VQComCreateObject(&clsid, nullptr, &IID_IVQResourceBundle, component.putVoid()), 0);
  char16_t buffer[64] = {u'x'};
  uint32_t length = 64;
  EXPECT_EQ(component->LoadStringW(u"STR_NO_SUCH_KEY", buffer, &length), E_FAIL);
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(length, 64u);
  ASSERT_EQ(component->LoadStringW(u"STR_BU_OFF", buffer, &length), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"Stashwell is now OFF.");
  EXPECT_EQ(length, 22u);
  int32_t count = 0;
  ASSERT_EQ(component->GetCount(&count), S_OK);
  EXPECT_EQ(count, 12);
}

}  // namespace
}  // namespace vq::bundles::testing
