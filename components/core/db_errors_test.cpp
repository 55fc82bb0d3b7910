/*
 * Checks the texts, owners and records of the database errors: first the separator alone, then
 * exceptions built directly and raises through the helpers. Components come from a form and a data
 * module that the fixture holds for each test, and their names appear in the expected messages.
 * Texts are compared in full, so a change in the message table or in the joining rules shows here.
 * One test replaces a row of the shared message table and must put it back, because other tests
 * read the same table.
 */
#include "components/core/db_errors.h"

#include <gtest/gtest.h>

#include "components/core/testing/form_and_module.h"
#include "components/core/testing/package_environment.h"
#include "components/core/vlconst.h"
#include "platform/vcl/classes/collection.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vl {
namespace {

using vcl::String;

TEST(MaybePeriod, SeparatesOnlyTextsThatDoNotEndASentence) {
  struct Case {
    const char16_t* text;
    const char16_t* separator;
  };
  // "F" and "ab" mark the length limit: one character gets no separator, two do. "Failed. " shows
  // that a blank after the period still counts as an end.
  for (const Case& c : {Case{u"", u""}, Case{u"F", u""}, Case{u"Failed.", u""}, Case{u"Failed. ", u""},
                        Case{u"Failed", u". "}, Case{u"ab", u". "}}) {
    EXPECT_EQ(maybePeriod(c.text), String(c.separator)) << vcl::ToAnsi(c.text);
  }
}

class DbErrorsTest : public ::testing::Test {
 protected:
  testing::FormAndModule tree;
};

TEST_F(DbErrorsTest, MessageEndsWithTheComponentAndItsOwner) {
  EXPECT_EQ(EVlDatabaseError(tree.Table1, u"Database name missing").Message(),
            u"Database name missing. Component is Table1, owned by Form1");
  // The period is already there, so nothing is added, not even a blank, and the description
  // follows directly.
  EXPECT_EQ(EVlDatabaseError(tree.Table1, u"Done.").Message(), u"Done.Component is Table1, owned by Form1");
  EXPECT_EQ(EVlDatabaseError(tree.Table1, u"Database name missing").Owner(), tree.Table1);
}

TEST_F(DbErrorsTest, DescriptionFollowsWhatTheComponentHas) {
  vcl::Scoped<vcl::TComponent> unnamed(vcl::New<vcl::TComponent>(tree.Form1));
  vcl::Scoped<vcl::TComponent> alone(vcl::New<vcl::TComponent>(nullptr));
  alone->SetName(u"Table1");
  vcl::Scoped<vcl::TComponent> owner_unnamed(vcl::New<vcl::TComponent>(nullptr));
  // Not held in a Scoped: a component frees the components it owns, so the child goes with
  // owner_unnamed.
  vcl::TComponent* child = vcl::New<vcl::TComponent>(owner_unnamed.get());
  child->SetName(u"Table2");

  EXPECT_EQ(EVlDatabaseError(unnamed.get(), u"Database name missing").Message(),
            u"Database name missing. Cannot name the component");
  EXPECT_EQ(EVlDatabaseError(alone.get(), u"Database name missing").Message(),
            u"Database name missing. Component is Table1");
  EXPECT_EQ(nameAndOwnerName(child), u"Component is Table2");
  EXPECT_EQ(nameAndOwnerName(nullptr), u"");
}

TEST_F(DbErrorsTest, OwnersThatAreNoComponentLeaveTheMessageAlone) {
  vcl::Scoped<vcl::TCollection> collection(vcl::New<vcl::TCollection>(vcl::ItemClass<vcl::TCollectionItem>));
  // A collection item is a TPersistent but no TComponent, so the cast in WithDescription gives
  // null. The exception still remembers it as its owner.
  vcl::TCollectionItem* item = collection->Add();
  EXPECT_EQ(EVlDatabaseError(item, u"Database name missing").Message(), u"Database name missing");
  EXPECT_EQ(EVlDatabaseError(item, u"x").Owner(), item);
  EXPECT_EQ(EVlDatabaseError(nullptr, u"Database name missing").Message(), u"Database name missing");
}

TEST_F(DbErrorsTest, VlDatabaseErrorNamesTheOtherComponentFirst) {
  try {
    VlDatabaseError(tree.Table1, u"msg", tree.Query1);
    FAIL() << "no exception";
  } catch (const EVlDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Query1: msg. Component is Table1, owned by Form1");
    EXPECT_EQ(e.Owner(), tree.Table1);
  }
  vcl::Scoped<vcl::TComponent> unnamed(vcl::New<vcl::TComponent>(nullptr));
  // The inner handler checks the text and rethrows, so EXPECT_THROW can also check that the error
  // is caught as the platform's class. An unnamed component adds no prefix.
  EXPECT_THROW(
      try { VlDatabaseError(tree.Database1, u"msg", unnamed.get()); } catch (const EVlDatabaseError& e) {
        EXPECT_EQ(e.Message(), u"msg. Component is Database1, owned by DataModule1");
        throw;
      },
      vcl::EDatabaseError);
}

TEST_F(DbErrorsTest, FormattedRaisesFetchTheRowAtEachRaise) {
  try {
    VlDatabaseErrorFmt(tree.Database1, SLoginError, {u"DB1"});
    FAIL() << "no exception";
  } catch (const EVlDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Cannot connect to database 'DB1'. Component is Database1, owned by DataModule1");
  }
  // Kept so that the row can be restored at the end of the test.
  const String original = vcl::LoadResString(SDatabaseNameMissing);
  const vcl::ResStringText translated[] = {{SDatabaseNameMissing.id, u"Datenbankname fehlt"}};
  vcl::ReplaceResourceStrings(translated);
  try {
    VlDatabaseError(tree.Table1, SDatabaseNameMissing);
    // ADD_FAILURE and not FAIL, which would return from the test and leave the translated row in
    // the table for the tests after it.
    ADD_FAILURE() << "no exception";
  } catch (const EVlDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Datenbankname fehlt. Component is Table1, owned by Form1");
  }
  const vcl::ResStringText back[] = {{SDatabaseNameMissing.id, original}};
  vcl::ReplaceResourceStrings(back);
}

TEST_F(DbErrorsTest, AdminErrorCarriesItsCodeAndNoDescription) {
  EVlDbAdminEngineError e(tree.Database1, dbmeZMI, 7099, u"");
  EXPECT_EQ(e.Message(), u"ZMI error 7099");
  EXPECT_EQ(e.ErrorType(), dbmeZMI);
  ASSERT_EQ(e.ErrorCount(), 1);
  EXPECT_EQ(e.Errors(0)->NativeError(), 7099);
  EXPECT_EQ(e.Errors(0)->Message(), "ZMI error 7099");

  EVlDbAdminEngineError given(tree.Database1, dbmeLocalSql, 7018, u"Invalid DSN name");
  EXPECT_EQ(given.Message(), u"Invalid DSN name");
  EXPECT_EQ(given.GetError(0)->Message(), "Invalid DSN name");

  // Without a code there is no record, and the message stays the description that the base
  // constructor made from an empty text.
  EVlDbAdminEngineError plain(tree.Database1);
  EXPECT_EQ(plain.ErrorType(), dbmeLocal);
  EXPECT_EQ(plain.ErrorCount(), 0);
  EXPECT_EQ(plain.Message(), u"Component is Database1, owned by DataModule1");
}

TEST_F(DbErrorsTest, EngineErrorKeepsItsRecordsInOrder) {
  EVlDBEngineError e(tree.Table1);
  EXPECT_EQ(e.ErrorCount(), 0);
  EXPECT_EQ(e.Message(), u"Component is Table1, owned by Form1");
  // The records are not freed here, since the exception's list owns them. The second has a null
  // message, which must read as empty, and the third has bytes outside ASCII, which must come back
  // unchanged.
  vcl::New<TVlDBError>(&e, 1, "first");
  vcl::New<TVlDBError>(&e, -2, nullptr);
  vcl::New<TVlDBError>(&e, 3, "dritte \xc3\xa4");
  ASSERT_EQ(e.ErrorCount(), 3);
  EXPECT_EQ(e.Errors(0)->NativeError(), 1);
  EXPECT_EQ(e.Errors(0)->Message(), "first");
  EXPECT_EQ(e.Errors(1)->NativeError(), -2);
  EXPECT_EQ(e.Errors(1)->Message(), "");
  EXPECT_EQ(e.Errors(2)->Message(), "dritte \xc3\xa4");
  EXPECT_THROW(e.Errors(3), vcl::EListError);
  EXPECT_THROW(e.GetError(-1), vcl::EListError);
}

TEST_F(DbErrorsTest, ThrownCopiesShareTheRecordsUntilTheLastGoes) {
  std::shared_ptr<vcl::Exception> kept;
  try {
    EVlDBEngineError e(tree.Table1);
    vcl::New<TVlDBError>(&e, 42, "native");
    // Throws a copy; the local `e` is destroyed while the stack unwinds. After the handler the
    // clone holds the last reference, so the record read below is alive only if the copies share
    // one list.
    throw e;
  } catch (const vcl::Exception& caught) {
    kept = caught.Clone();
  }
  auto* engine = dynamic_cast<EVlDBEngineError*>(kept.get());
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->ErrorCount(), 1);
  EXPECT_EQ(engine->Errors(0)->NativeError(), 42);
  EXPECT_EQ(kept->ClassName(), u"EVlDBEngineError");
}

TEST(ENoResultSet, IsADatabaseErrorOfThePlatformButNotOfThePackage) {
  try {
    // The package's handler has to come first: its class derives from the platform's, so in the
    // other order it could not catch anything.
    throw ENoResultSet(vcl::LoadResString(SHandleErrOr));
  } catch (const EVlDatabaseError&) {
    ADD_FAILURE() << "caught as the package's error";
  } catch (const vcl::EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Error creating cursor handle");
    EXPECT_EQ(e.ClassName(), u"ENoResultSet");
  }
}

}  // namespace
}  // namespace vl
