// The message set of libw64copybookexecmsgrb.so looked up through
// vq::i18n::StringBundle after registration in a fresh stand-in root: every English
// text byte for byte against the texts below (written independently of the library's
// own tables); the Japanese texts, written for this system, as a translation of the
// English ones; and the Japanese class's parent, the English bundle found through the
// string-bundle look-up.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundles/common/testing/bundle_libraries.h"
#include "bundles/common/testing/message_texts.h"
#include "classlib/exception.h"
#include "classlib/i18n/locale.h"
#include "classlib/i18n/resource_bundle.h"
#include "classlib/i18n/string_bundle.h"
#include "classlib/i18n/testing/locale_variables.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/testing/library_environment.h"
#include "classlib/testing/string_text.h"
#include "core/vq_com.h"
#include "core/vq_registry.h"

namespace vq::bundles::testing {
namespace {

// Keeps the registration at namespace scope, where it runs before the tests start; googletest
// takes over the object and deletes it after the run.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Both names have the form in which the module registers its classes, with set and locale as the
// second and last parts. They must change together with the module's class descriptions.
constexpr char16_t kEnglishProgID[] = u"Velqor.COPYBOOKEXECMSG.StringBundle.en_US";
constexpr char16_t kJapaneseProgID[] = u"Velqor.COPYBOOKEXECMSG.StringBundle.ja_JP";

// Serves three purposes: the exact English texts, the source whose keys, placeholders and numbers
// the translation has to match, and the key list expected of the Japanese bundle. A message added
// to or removed from the library has to be added or removed here too.
const std::vector<ExpectedText>& copybookExecMsgEnglish() {
  // Raw literals keep the backslashes of the usage text as they are; in an ordinary literal "\o"
  // and "\c" would be read as escapes. Uneven spacing such as "CB007 :{0}" is part of the expected
  // bytes and must not be tidied.
  static const std::vector<ExpectedText> rows = {
    {u"SCHEMAEXEC_MSG_N1", R"~(CB001 : Unknown error.)~"},
    {u"SCHEMAEXEC_MSG_N2", lines({R"~(Usage: copybookexec {xml_filename} {db_name} [OPTION]...)~",
            R"~(COBOL Features Support)~",
            R"~(Example: copybookexec ..\occurs\customerdetails.xml SAMPLEDB)~",
            R"~()~",
            R"~(copybookexec Options:)~",
            R"~(  [{-u database login_id})~",
            R"~(      [-p database password]]     Database login id & password)~",
            R"~(  [-s server_name]                ServerName)~",
            R"~(  [{-i server identity})~",
            R"~(      [-c server credentials]]    Server login id & password)~",
            R"~(  [-l log_file]                   Log file)~",
            R"~(  [-v md_version]                 Metadata version)~"})},
    {u"SCHEMAEXEC_MSG_N3", R"~(CB003 : Both MAINTABLE and VARIANTRECORDTABLES not supported.)~"},
    {u"SCHEMAEXEC_MSG_N6", R"~(CB006 : Occurs Mapping Index specified is not an Index for Parent Table.)~"},
    {u"SCHEMAEXEC_MSG_N7", R"~(CB007 :{0} - Duplicate TableName)~"},
    {u"SCHEMAEXEC_MSG_N8", R"~(CB008 : {0} - Duplicate FieldName)~"},
    {u"SCHEMAEXEC_MSG_N9", R"~(CB009: {0} - Duplicate IndexName.)~"},
    {u"SCHEMAEXEC_MSG_N12", R"~(CB012 :{0} - contains invalid characters.)~"},
    {u"SCHEMAEXEC_MSG_N14", R"~(CB014 : Identifier length cannot exceed 20 characters.)~"},
    {u"SCHEMAEXEC_MSG_N18", R"~(CB018 : Scale cannot be greater Precision for - {0})~"},
    {u"SCHEMAEXEC_MSG_N19", R"~(CB019 : Log and XML files must be different.)~"},
    {u"SCHEMAEXEC_MSG_N22", R"~(CB022 : {0} - Table Filter cannot be empty or cannot have more than 255 characters.)~"},
    {u"SCHEMAEXEC_MSG_N23", R"~(CB023:{0} is not a field of {1}.)~"},
    {u"SCHEMAEXEC_MSG_N24", R"~(CB024: Table Filters should be defined for all Redefines Table or for NONE.)~"},
    {u"SCHEMAEXEC_MSG_N25", R"~(CB025: Incorrect Parent Element for {0} .)~"},
    {u"SCHEMAEXEC_MSG_N26", R"~(CB022 : {0} - PDF cannot have more than 255 characters.)~"},
    {u"SCHEMAEXEC_MSG_N27", R"~(CB057 : No index specified for Parent Table - {0}.)~"},
    {u"SCHEMAEXEC_MSG_N28", R"~(CB028 : Identifier name {0} should start with an alphabet.)~"},
    {u"SCHEMAEXEC_MSG_N29", R"~(CB029 : Identifier name {0} cannot be a keyword.)~"},
    {u"SCHEMAEXEC_MSG_N30", R"~(Warning at line)~"},
    {u"SCHEMAEXEC_MSG_N31", R"~(Error at line)~"},
    {u"SCHEMAEXEC_MSG_N32", R"~(char :)~"},
    {u"SCHEMAEXEC_MSG_N33", R"~(Message :)~"},
    {u"SCHEMAEXEC_MSG_N34", R"~(Parser has reported some warning -)~"},
    {u"SCHEMAEXEC_MSG_N50", R"~(CB050 : {0} - doesn't exist at {1})~"},
    {u"SCHEMAEXEC_MSG_N51", R"~(CB051 : Could not load copybookexec. Please register w3copybookexec100.dll)~"},
    {u"SCHEMAEXEC_MSG_N52", R"~(CB052 : Length of Tavrinfilename cannot exceed 64 characters.)~"},
    {u"SCHEMAEXEC_MSG_N80", R"~(An attempt has been made to create Main Table - Main Table already exists.)~"},
    {u"SCHEMAEXEC_MSG_N81", R"~(Table type set to unknown type.)~"},
    {u"SCHEMAEXEC_MSG_N82", R"~(An attempt has been made to create Variant Table - Variant Table already exists.)~"},
    {u"SCHEMAEXEC_MSG_N99", R"~(CB099 : There is a problem with XML file -)~"},
    {u"SCHEMAEXEC_MSG_N101", R"~(CB101 : Invalid value for command line argument {1})~"},
    {u"SCHEMAEXEC_MSG_N102", R"~(CB102 : Value for password cannot be specified without login_id)~"},
    {u"SCHEMAEXEC_MSG_N103", R"~(CB103 : Could not connect to {0})~"},
    {u"SCHEMAEXEC_MSG_N104", R"~(Do you want to create database (y/n) ?)~"},
    {u"SCHEMAEXEC_MSG_N105", R"~(CB105 : Could not create database {0} in the dictionary path {1})~"},
    {u"SCHEMAEXEC_MSG_N106", R"~(CB106 : Could not create the specified DSN.)~"},
    {u"SCHEMAEXEC_MSG_N107", R"~(Please enter the Database Path :)~"},
    {u"SCHEMAEXEC_MSG_N108", R"~(CB108: Could not close the database {0})~"},
    {u"SCHEMAEXEC_MSG_N109", R"~(CB109: Could not read data from XML file {0})~"},
    {u"SCHEMAEXEC_MSG_N110", R"~(CB110: Could not drop the database {0})~"},
    {u"SCHEMAEXEC_MSG_N111", R"~(CB111: Invalid database version option {0}. Can be 1 or 2)~"},
    {u"SCHEMAEXEC_MSG_N112", R"~(Please enter the database version you wish to create (1 or 2))~"},
    {u"SCHEMAEXEC_MSG_100", R"~(CB100 : Schemaexec completed successfully)~"},
  };
  return rows;
}

// The Japanese texts that are fixed word for word.
const std::vector<ExpectedText>& copybookExecMsgJapaneseFixed() {
  // These rows skip the check for Latin names because their whole text is compared, but they still
  // go through the checks for placeholders and numbers. N51, for example, has to yield "051",
  // "100" and "3" in both languages. In N2 "{xml_filename}" is no placeholder, since no digits
  // stand between its braces.
  static const std::vector<ExpectedText> rows = {
    {u"SCHEMAEXEC_MSG_N1", R"~(CB001 : 不明なエラーです。)~"},
    {u"SCHEMAEXEC_MSG_N7", R"~(CB007 :{0} - TableName が重複しています)~"},
    {u"SCHEMAEXEC_MSG_N30", R"~(警告 : 行)~"},
    {u"SCHEMAEXEC_MSG_N31", R"~(エラー : 行)~"},
    {u"SCHEMAEXEC_MSG_N51", R"~(CB051 : copybookexec をロードできませんでした。w3copybookexec100.dll を登録してください。)~"},
    {u"SCHEMAEXEC_MSG_N104", R"~(データベースを作成しますか(y/n)?)~"},
    {u"SCHEMAEXEC_MSG_100", R"~(CB100 : Schemaexec は正常に完了しました。)~"},
    {u"SCHEMAEXEC_MSG_N2", lines({R"~(使用法: copybookexec {xml_filename} {db_name} [OPTION]...)~",
            R"~(COBOL 機能のサポート)~",
            R"~(例: copybookexec ..\occurs\customerdetails.xml SAMPLEDB)~",
            R"~()~",
            R"~(copybookexec オプション:)~",
            R"~(  [{-u database login_id})~",
            R"~(      [-p database password]]     データベース ログイン ID とパスワード)~",
            R"~(  [-s server_name]                サーバー名)~",
            R"~(  [{-i server identity})~",
            R"~(      [-c server credentials]]    サーバー ログイン ID とパスワード)~",
            R"~(  [-l log_file]                   ログ ファイル)~",
            R"~(  [-v md_version]                 メタデータ バージョン)~"})},
  };
  return rows;
}

// Names the library for the fixture's template argument and for the second registration in the
// parent test.
constexpr char kLibrary[] = "libw64copybookexecmsgrb.so";

class CopybookExecMsgRbTest : public RegisteredLibraryTest<kLibrary> {
 protected:
  // Constructed after the base class with its fresh root and before SetUp registers the library,
  // and destroyed before that root.
  i18n::testing::LocaleVariables m_variables;
};

TEST_F(CopybookExecMsgRbTest, EveryEnglishKeyHasItsText) {
  // Fails on a missing key, a surplus key or a single differing byte.
  expectSet(u"COPYBOOKEXECMSG", u"en_US", copybookExecMsgEnglish());
}

TEST_F(CopybookExecMsgRbTest, EveryJapaneseTextTranslatesItsEnglishText) {
  // The last four entries pin the spacing around the message codes. "CB012 :{0}" holds both " :{"
  // and ":{", "CB023:{0}" only ":{", and "CB009: {0}" only ": {", so a translation that evens out
  // the spaces fails. The search is case-sensitive and finds parts of words: "CB0" covers each
  // code from CB001 to CB099.
  expectTranslation(u"COPYBOOKEXECMSG", copybookExecMsgEnglish(), copybookExecMsgJapaneseFixed(),
                    {"CB0", "CB1", "MAINTABLE", "VARIANTRECORDTABLES", "Occurs Mapping Index", "TableName",
                     "FieldName", "IndexName", "Redefines", "NONE", "PDF", "XML", "DSN", "login_id", "Tavrinfilename",
                     "copybookexec", "w3copybookexec100.dll", "Schemaexec", "y/n", " : ", " :{", ": {", ":{"});
}

// The English texts keep their odd spacing and numbering, and N101 names {1} alone.
TEST_F(CopybookExecMsgRbTest, TheTextsKeepTheirOddities) {
  Reference<i18n::StringBundle> english = bundleFor(u"COPYBOOKEXECMSG", u"en_US");
  ASSERT_TRUE(english);
  EXPECT_EQ(placeholdersOf(textOf(*english, u"SCHEMAEXEC_MSG_N101")), std::vector<std::string>{"{1}"});
  // The code inside a text does not follow from its key: N26 carries the same CB022 as N22, and
  // N27 carries CB057. The first five characters are the letters CB and three digits.
  EXPECT_EQ(textOf(*english, u"SCHEMAEXEC_MSG_N26").substr(0, 5), "CB022");
  EXPECT_EQ(textOf(*english, u"SCHEMAEXEC_MSG_N27").substr(0, 5), "CB057");
  const std::string usage = textOf(*english, u"SCHEMAEXEC_MSG_N2");
  // The usage text has twelve lines, the empty fourth one included, so eleven line feeds join them
  // and none follows the last.
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 11);
  EXPECT_NE(usage.back(), '\n');
  EXPECT_NE(usage.find(R"(..\occurs\customerdetails.xml)"), std::string::npos);
}

// The keys cover different ways to miss: a number that exists only without the N, a gap between N3
// and N6, a minus sign where the set writes N, and a key with another prefix.
TEST_F(CopybookExecMsgRbTest, AKeyTheSetDoesNotHoldIsNotFoundInEitherLocale) {
  // N100 would be the key of message -100 turned round; the set holds 100 only.
  expectNotFound(u"COPYBOOKEXECMSG",
                 {u"SCHEMAEXEC_MSG_N100", u"SCHEMAEXEC_MSG_N4", u"SCHEMAEXEC_MSG_-1", u"STR_BU_ON"});
}

// The Japanese class finds its English parent through the look-up when it is made,
// so it cannot be made while the English class is not registered, whatever the
// default locale, also when that is Japanese and the look-up comes back to the
// Japanese class itself; registered again, both answer.
TEST_F(CopybookExecMsgRbTest, TheJapaneseClassNeedsItsEnglishParent) {
  CLSID japanese{};
  // The class identifier is fetched while everything is still registered. Creating the object from
  // it below goes straight to the Japanese class, without a look-up by name.
  ASSERT_EQ(VQComClassIDFromProgID(kJapaneseProgID, &japanese), 0);
  // The Japanese name stays registered, so what fails below is the search for the parent and not a
  // missing Japanese entry.
  ASSERT_EQ(VQRegistryDeleteKey(VQ_REG_CLASSES_ROOT, kEnglishProgID), 0);

  for (const char* lang : {"ja_JP.UTF-8", "C"}) {
    // The final 1 replaces a value that LANG already has; with 0 an inherited value would stay and
    // both rounds would run under it.
    setenv("LANG", lang, 1);
    // Starts as a non-null pointer, so the null check after the call proves that the failed
    // creation cleared it and did not merely leave it alone.
    void* object = this;
    // Failure codes are negative as signed numbers, so this accepts whichever failure is reported
    // and does not tie the test to one code.
    EXPECT_LT(VQComCreateObject(&japanese, nullptr, &IID_IVQResourceBundle, &object), 0) << lang;
    EXPECT_EQ(object, nullptr);
    Reference<i18n::Locale> asked(new i18n::Locale(u"ja_JP"));
    // Calls getBundle directly because an exception is the expected result here, while bundleFor
    // would record it as a test failure.
    EXPECT_EQ(vq::testing::messageOf([&] { i18n::StringBundle::getBundle(String(u"COPYBOOKEXECMSG"), asked.get()); }),
              u"Resource not found")
        << lang;
  }

  // Writes the deleted English entry back. The library has stayed loaded since SetUp, so the
  // checks that follow also show that the failed attempts left nothing behind that blocks a later
  // creation. LANG is still "C" from the last round.
  ASSERT_EQ(registerInProcess(kLibrary), S_OK);
  Reference<i18n::StringBundle> bundle = bundleFor(u"COPYBOOKEXECMSG", u"ja_JP");
  ASSERT_TRUE(bundle);
  // The English text of this key is "CB001 : Unknown error.", so an answer taken from the parent
  // would not pass.
  EXPECT_EQ(textOf(*bundle, u"SCHEMAEXEC_MSG_N1"), "CB001 : 不明なエラーです。");
  // The key list holds the parent's keys too; every one has a Japanese text, so it
  // lists each key once.
  EXPECT_EQ(keysOf(*bundle), keysOf(copybookExecMsgEnglish()));
}

}  // namespace
}  // namespace vq::bundles::testing
