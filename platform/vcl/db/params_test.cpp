/*
 * Checks the parameter list from SQL text to native block. Marker parsing is driven by tables of
 * texts, including very large and malformed ones, and the block formats by a table of exact bytes
 * that are written, read into a second parameter and written again. The remaining tests cover null
 * values, lookup, copying between lists, taking over fields, and streaming through a small
 * component that publishes a list. The fixture gives each test an empty list without an owner.
 */
#include "platform/vcl/db/params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/vcl/classes/component.h"
#include "platform/vcl/classes/component_stream.h"
#include "platform/vcl/classes/property_table.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/db/field.h"
#include "platform/vcl/db/index_defs.h"
#include "platform/vcl/db/sql_text.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/bcd.h"
#include "platform/vcl/rtl/date_time.h"
#include "platform/vcl/testing/mem_data_set.h"

namespace vcl {
namespace {

using Bytes = std::vector<uint8_t>;

// Collects the names in list order, so one comparison checks count, order and spelling together.
std::vector<String> Names(const TParams& params) {
  std::vector<String> names;
  for (int32_t i = 0; i < params.Count(); ++i) names.push_back(params.Items(i)->Name());
  return names;
}

struct ParamsTest : ::testing::Test {
  Scoped<TParams> params{New<TParams>(nullptr)};
};

TEST_F(ParamsTest, ParseSqlReplacesMarkersAndMakesOneParameterEach) {
  // Rows pair a text with its result and the names found. In "x = :1x+1" the name may begin with a
  // digit and stops at '+', leaving "?+1"; in "x = : x" the space directly after the colon means
  // there is no marker.
  const struct {
    std::u16string_view text;
    std::u16string_view parsed;
    std::vector<String> names;
  } cases[] = {
      {u"select * from t where a = :a and b = :b", u"select * from t where a = ? and b = ?", {u"a", u"b"}},
      {u":a + :a", u"? + ?", {u"a", u"a"}},
      {u"where s = ':x'", u"where s = ':x'", {}},
      {u"where \"c:x\" = 1", u"where \"c:x\" = 1", {}},
      {u"a::b", u"a:b", {}},
      {u"x = :\"my name\"", u"x = ?", {u"my name"}},
      {u"x = :", u"x = :", {}},
      {u"x = : x", u"x = : x", {}},
      {u"x = :1x+1", u"x = ?+1", {u"1x"}},
      {u"x=:a_1,:B)", u"x=?,?)", {u"a_1", u"B"}},
      {u"where Gr\u00f6\u00dfe = :Gr\u00f6\u00dfe", u"where Gr\u00f6\u00dfe = ?", {u"Gr\u00f6\u00dfe"}},
      {u"x = :\"\"", u"x = :\"\"", {}},
      {u"x = :\"open", u"x = :\"open", {}},
      {u"s = 'it''s :x' and :y", u"s = 'it''s :x' and ?", {u"y"}},
      {u"select 1", u"select 1", {}},
      {u"", u"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    // The same list serves all rows: parsing with `create` empties it first, so names from the
    // previous row cannot leak into this one.
    EXPECT_EQ(params->ParseSQL(c.text, true), c.parsed);
    EXPECT_EQ(Names(*params), c.names);
    for (int32_t i = 0; i < params->Count(); ++i) {
      EXPECT_EQ(params->Items(i)->ParamType(), ptInput);
      EXPECT_EQ(params->Items(i)->DataType(), ftUnknown);
    }
  }
}

// Without `create` the text is still rewritten, but the parameter made beforehand must survive.
TEST_F(ParamsTest, ParseSqlWithoutCreateLeavesTheListAlone) {
  params->CreateParam(ftInteger, u"kept", ptInput);
  EXPECT_EQ(params->ParseSQL(u"a = :a and b = :b", false), u"a = ? and b = ?");
  EXPECT_EQ(Names(*params), std::vector<String>{u"kept"});
  // With create the list is made anew.
  params->ParseSQL(u":z", true);
  EXPECT_EQ(Names(*params), std::vector<String>{u"z"});
}

// Covers unclosed quotes, 100000 markers, a name of 1 << 20 = 1048576 units, lone surrogates and
// embedded NULs. A surrogate lies past ASCII and so belongs to the name, while a NUL ends it.
TEST_F(ParamsTest, HostileTextsGiveATextAndAList) {
  String many;
  for (int i = 0; i < 100000; ++i) many += u":p,";
  const String long_name = u":" + String(1 << 20, u'n');
  const struct {
    String text;
    size_t count;
  } cases[] = {
      {u"where a = 'open :x", 0},
      {u"where a = \"open :x", 0},
      {many, 100000},
      {long_name, 1},
      {String(u"\xD800:a\xDC00:b"), 2},
      {String(u"a\0:b\0", 5), 1},
      {u":", 0},
      {u"::", 0},
      {u":::", 0},
      {u"select * from \"open order by :a", 0},
      {u"select * from t order by " + many, 100000},
  };
  for (const auto& c : cases) {
    const String parsed = params->ParseSQL(c.text, true);
    EXPECT_EQ(static_cast<size_t>(params->Count()), c.count);
    // A marker is at least two units long and shrinks to one "?", and "::" shrinks to ":", so the
    // result cannot outgrow the text.
    EXPECT_LE(parsed.size(), c.text.size());
    // The other readers of an SQL text take the same texts.
    EXPECT_LE(GetTableNameFromSQL(c.text).size(), c.text.size());
    Scoped<TIndexDef> order(GetIndexForOrderBy(c.text, nullptr));
  }
  // Parsed again because the loop ended on another row; the list now holds just the long name,
  // which must arrive uncut.
  params->ParseSQL(long_name, true);
  EXPECT_EQ(params->Items(0)->Name().size(), size_t{1} << 20);
}

// Sizes the block by GetDataSize and prefills it with 0xCC, so a byte that GetData leaves
// unwritten shows up as a mismatch.
Bytes Native(const TParam& param) {
  Bytes bytes(static_cast<size_t>(param.GetDataSize()), 0xCC);
  param.GetData(bytes.data());
  return bytes;
}

// Gives the expected bytes in the machine's own order, for values whose layout would be hard to
// read as literals. The rows spelled out byte by byte assume little-endian order.
template <class T>
Bytes BytesOf(T value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

TEST_F(ParamsTest, NativeDataTakeTheFieldFormatsAndReadBack) {
  // As a time stamp this is day 738887, or 0x000B4647, hence the bytes 47 46 0B 00 in the ftDate
  // row.
  const TDateTime date = EncodeDate(2024, 1, 2);
  // 13:05:07 is 47107 seconds, so 47107000 ms or 0x02CECBB8, stored as B8 CB CE 02.
  const TDateTime time = EncodeTime(13, 5, 7, 0);
  const struct {
    TFieldType type;
    Variant value;
    Bytes bytes;
  } cases[] = {
      {ftInteger, Variant(7), {0x07, 0x00, 0x00, 0x00}},
      {ftSmallint, Variant(-2), {0xFE, 0xFF}},
      {ftWord, Variant(65535), {0xFF, 0xFF}},
      {ftString, Variant(u"abc"), {0x61, 0x62, 0x63, 0x00}},
      {ftString, Variant(u"\u00e9"), {0xC3, 0xA9, 0x00}},
      {ftBoolean, Variant(true), {0xFF, 0xFF}},
      {ftBoolean, Variant(false), {0x00, 0x00}},
      {ftFloat, Variant(1.5), BytesOf(1.5)},
      {ftCurrency, Variant(1.5), BytesOf(1.5)},
      {ftBCD, Variant(1.5), BytesOf(StrToBcd(u"1.5"))},
      {ftDate, VarFromDateTime(date), {0x47, 0x46, 0x0B, 0x00}},
      {ftTime, VarFromDateTime(time), {0xB8, 0xCB, 0xCE, 0x02}},
      {ftDateTime, VarFromDateTime(date + time), BytesOf(63839883907000.0)},
      {ftLargeint, Variant(int64_t{1} << 40), BytesOf(int64_t{1} << 40)},
      {ftWideString, Variant(u"ab"), {0x61, 0x00, 0x62, 0x00, 0x00, 0x00}},
      {ftVarBytes, Variant(AnsiString("\x01\x02")), {0x02, 0x00, 0x01, 0x02}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ToAnsi(Name(c.type))) + " " + std::string(ToAnsi(VarToStr(c.value))));
    TParam* param = params->CreateParam(c.type, u"p", ptInput);
    param->SetValue(c.value);
    // The size is checked on its own first, since Native relies on it to allocate the block.
    EXPECT_EQ(param->GetDataSize(), static_cast<int32_t>(c.bytes.size()));
    const Bytes native = Native(*param);
    EXPECT_EQ(native, c.bytes);

    // The second parameter starts without a value, so what it holds afterwards can only come from
    // the block. Its type is given at creation because SetData picks the layout by it.
    TParam* back = params->CreateParam(c.type, u"q", ptInput);
    back->SetData(native.data());
    EXPECT_TRUE(back->Bound());
    // Compares by value, as the variant read back may have another integer width than the one in
    // the table. Writing it once more then shows that no byte was lost on the way.
    EXPECT_EQ(VarCompareValue(back->Value(), c.value), vrEqual);
    EXPECT_EQ(Native(*back), c.bytes);
  }
}

TEST_F(ParamsTest, ANullParameterWritesNothing) {
  for (TFieldType type : {ftInteger, ftString, ftBCD, ftDateTime, ftVarBytes}) {
    TParam* param = params->CreateParam(type, u"p", ptInput);
    // A value is set first so that Clear has something to remove.
    param->SetValue(Variant(1));
    param->Clear();
    EXPECT_TRUE(param->IsNull());
    // The block is filled with a known pattern; a single byte written for the null value would
    // break the comparison.
    Bytes block(40, 0xAB);
    param->GetData(block.data());
    EXPECT_EQ(block, Bytes(40, 0xAB));
  }
  // A parameter that was never given a value counts as null too, not just one that was cleared.
  EXPECT_TRUE(params->CreateParam(ftInteger, u"never", ptInput)->IsNull());
}

TEST_F(ParamsTest, LookupsIgnoreCaseAndAMissingNameRaises) {
  params->CreateParam(ftInteger, u"x", ptInput);
  TParam* result = params->CreateParam(ftInteger, u"Result", ptResult);
  EXPECT_EQ(params->ParamByName(u"X")->Name(), u"x");
  EXPECT_EQ(params->FindParam(u"RESULT"), result);
  EXPECT_EQ(result->ParamType(), ptResult);
  EXPECT_EQ(result->DataType(), ftInteger);
  EXPECT_EQ(params->FindParam(u"y"), nullptr);
  // Caught by hand because the message is checked as well; ADD_FAILURE reports the case where
  // nothing is thrown.
  try {
    params->ParamByName(u"y");
    ADD_FAILURE() << "no raise";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), u"Parameter 'y' not found");
  }
}

TEST_F(ParamsTest, AssignValuesCopiesByNameAndAssignCopiesTheList) {
  params->CreateParam(ftInteger, u"a", ptInput)->SetValue(Variant(1));
  params->CreateParam(ftInteger, u"b", ptInput)->SetValue(Variant(2));
  params->CreateParam(ftString, u"c", ptOutput);
  Scoped<TParams> other(New<TParams>(nullptr));
  // "B" must reach "b" despite its case and bring its string type along, while "z" has no namesake
  // and must not be added, so the count stays 3.
  other->CreateParam(ftString, u"B", ptInput)->SetValue(Variant(u"two"));
  other->CreateParam(ftInteger, u"z", ptInput)->SetValue(Variant(9));
  params->AssignValues(other.get());
  EXPECT_EQ(VarToInt32(params->Items(0)->Value()), 1);
  EXPECT_EQ(VarToStr(params->Items(1)->Value()), u"two");
  EXPECT_EQ(params->Items(1)->DataType(), ftString);
  EXPECT_EQ(params->Items(1)->Name(), u"b");
  EXPECT_EQ(params->Count(), 3);

  // Assign replaces the list instead of merging: "B" and "z" disappear, and the parameter type is
  // copied too, which AssignValues leaves alone.
  other->Assign(params.get());
  EXPECT_EQ(Names(*other), (std::vector<String>{u"a", u"b", u"c"}));
  EXPECT_EQ(other->Items(2)->ParamType(), ptOutput);
  EXPECT_EQ(VarToStr(other->Items(1)->Value()), u"two");
}

TEST_F(ParamsTest, FieldsGiveTheirNameTypeAndValues) {
  Scoped<testing::MemDataSet> data(testing::NewSampleMemDataSet());
  data->Open();
  TField* name = data->FieldByName(u"Name");
  // Starts with no name and no type, so whatever is found below was taken from the field.
  TParam* param = params->CreateParam(ftUnknown, u"", ptInput);
  param->AssignField(name);
  EXPECT_EQ(param->Name(), u"Name");
  EXPECT_EQ(param->DataType(), ftString);
  EXPECT_EQ(VarToStr(param->Value()), u"r1");
  EXPECT_TRUE(param->Bound());

  data->Edit();
  // From here the field's current value and its old value differ, so "r1" below can only stem from
  // OldValue.
  name->SetAsString(u"new");
  TParam* old = params->CreateParam(ftUnknown, u"OLD_Name", ptInput);
  // AssignFieldValue takes type and value but not the name, so "OLD_Name" must remain.
  old->AssignFieldValue(name, name->OldValue());
  EXPECT_EQ(old->Name(), u"OLD_Name");
  EXPECT_EQ(old->DataType(), ftString);
  EXPECT_EQ(VarToStr(old->Value()), u"r1");
  // Drops the pending edit before the dataset is released.
  data->Cancel();
}

// A query-like component that publishes its parameters.
class TQueryLike : public TComponent {
 public:
  using inherited = TComponent;
  void Create(TComponent* owner) {
    inherited::Create(owner);
    // The list is made after the base is set up, with this component as its owner.
    params_ = New<TParams>(this);
  }
  void Destroy() override {
    // The list is freed before the base class tears down the component that owns it.
    FreeAndNil(params_);
    inherited::Destroy();
  }
  TParams* Params() const { return params_; }
  void DescribePublished(PropertyTable& table) override {
    inherited::DescribePublished(table);
    table.AddCollection(u"Params", this, &TQueryLike::Params);
  }

 private:
  TParams* params_ = nullptr;
};

TEST(ParamsStreamingTest, NamesAndTypesStreamButValuesDoNot) {
  Scoped<TComponent> source_root(New<TComponent>(nullptr));
  auto* source = New<TQueryLike>(source_root.get());
  source->SetName(u"Query1");
  // The value 5 is set so that its absence after reading proves values are not streamed.
  source->Params()->CreateParam(ftInteger, u"id", ptInput)->SetValue(Variant(5));
  source->Params()->CreateParam(ftString, u"Result", ptResult);
  const ComponentImage image = WriteComponent(source_root.get());

  Scoped<TComponent> root(New<TComponent>(nullptr));
  // The receiving component exists before the read and bears the same name as the written one, so
  // the result can be inspected through its own list.
  auto* query = New<TQueryLike>(root.get());
  query->SetName(u"Query1");
  ReadComponent(image, root.get());
  TParams* read = query->Params();
  ASSERT_EQ(read->Count(), 2);
  EXPECT_EQ(read->Items(0)->Name(), u"id");
  EXPECT_EQ(read->Items(0)->DataType(), ftInteger);
  EXPECT_EQ(read->Items(0)->ParamType(), ptInput);
  EXPECT_TRUE(read->Items(0)->IsNull());
  EXPECT_EQ(read->Items(1)->Name(), u"Result");
  EXPECT_EQ(read->Items(1)->DataType(), ftString);
  EXPECT_EQ(read->Items(1)->ParamType(), ptResult);
}

}  // namespace
}  // namespace vcl
