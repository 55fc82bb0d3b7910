/*
 * Checks the wording of raised database errors, what an update error keeps, and that the
 * enumeration name tables line up with their ordinals.
 */
#include "platform/vcl/db/db_errors.h"

#include <gtest/gtest.h>

#include "platform/vcl/classes/component.h"
#include "platform/vcl/db/db_types.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vcl {
namespace {

TEST(DbErrorsTest, DatabaseErrorNamesANamedComponent) {
  Scoped<TComponent> table(New<TComponent>(nullptr));
  table->SetName(u"Table1");
  Scoped<TComponent> unnamed(New<TComponent>(nullptr));
  struct Case {
    const TComponent* component;
    const char16_t* message;
  };
  // The three cases are a named component, one without a name, and none; only the first gets a
  // prefix.
  for (const Case& c : {Case{table.get(), u"Table1: x"}, Case{unnamed.get(), u"x"}, Case{nullptr, u"x"}}) {
    try {
      DatabaseError(u"x", c.component);
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  try {
    DatabaseErrorFmt(SFieldNotFound, {u"Nope"}, table.get());
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Table1: Field 'Nope' not found");
    EXPECT_EQ(e.ClassName(), u"EDatabaseError");
  }
}

TEST(DbErrorsTest, UpdateErrorKeepsItsContextCodesAndACopyOfTheOriginal) {
  // Declared outside the block so that it outlives the original, which is destroyed at the closing
  // brace. The checks on OriginalException therefore read the clone.
  EUpdateError kept;
  {
    const EConvertError original(String(u"bad number"));
    kept = EUpdateError(u"update failed", u"ORDERS", 12, 7, &original);
  }
  EXPECT_EQ(kept.Message(), u"update failed");
  EXPECT_EQ(kept.Context(), u"ORDERS");
  EXPECT_EQ(kept.ErrorCode(), 12);
  EXPECT_EQ(kept.PreviousError(), 7);
  ASSERT_NE(kept.OriginalException(), nullptr);
  EXPECT_EQ(kept.OriginalException()->ClassName(), u"EConvertError");
  EXPECT_EQ(kept.OriginalException()->Message(), u"bad number");
  const auto clone = kept.Clone();
  // The cast succeeds only if Clone copies the whole derived object and not just its base part.
  EXPECT_NE(dynamic_cast<EUpdateError*>(clone.get()), nullptr);
  EXPECT_EQ(EUpdateError(u"m", u"", 0, 0, nullptr).OriginalException(), nullptr);
  EXPECT_NE(dynamic_cast<const EDatabaseError*>(&kept), nullptr);
}

TEST(DbTypesTest, NameTablesFollowTheOrdinals) {
  // 52 names and a last ordinal of 51 agree. The check on ftDataSet at 29 also catches two slips
  // that cancel out in the total.
  EXPECT_EQ(FieldTypeNames().size(), 52u);
  EXPECT_EQ(Name(ftDataSet), u"ftDataSet");
  EXPECT_EQ(static_cast<int>(ftDataSet), 29);
  EXPECT_EQ(Name(ftSingle), u"ftSingle");
  EXPECT_EQ(static_cast<int>(ftSingle), 51);
  EXPECT_EQ(static_cast<int>(dsOpening), 12);
  EXPECT_EQ(Name(dsBrowse), u"dsBrowse");
  EXPECT_EQ(Name(grEOF), u"grEOF");
  EXPECT_EQ(Name(deConnectChange), u"deConnectChange");
  // 200 is far past the 13 state names, so this takes the out-of-range path, which gives an empty
  // string.
  EXPECT_EQ(Name(static_cast<TDataSetState>(200)), u"");
}

}  // namespace
}  // namespace vcl
