// The schema model: setRelation's cases, the empty-name refusals, look-ups without
// regard to case, copies that are values (fields, segments, child tables) and copies
// that share lists (a variant table and its original), and that every element is
// freed exactly once when the last holder lets go.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "classlib/testing/library_environment.h"
#include "copybook/model/field.h"
#include "copybook/model/index.h"
#include "copybook/model/index_segment.h"
#include "copybook/model/occurs_redefines_table.h"
#include "copybook/model/parent_table.h"
#include "copybook/model/schema_table.h"
#include "copybook/model/variant_record.h"
#include "copybook/model/variant_record_list.h"

namespace {

// Exercises the schema model classes directly in memory, without XML or a database. The tests turn
// on one distinction: fields, segments and child tables go in as copies, so later changes to the
// caller's object do not reach the table, while an index goes in as itself and a copied variant
// record shares the lists of its original. A stored child table is therefore changed through
// getLastChildTable, and an index through the reference the test kept. Apart from the library
// environment, the only state outside the tests is the destruction counter, which the one test
// that uses it resets first.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Takes the length from the string and gives a type that EXPECT_EQ compares by content.
std::u16string u16(const vq::String& text) { return std::u16string(text.getData(), size_t(text.getLength())); }

// Sets the name alone and leaves the rest at the zeros of FIELD. The name may be empty, which
// addField refuses.
FIELD namedField(const char16_t* name) {
  FIELD field;
  field.setName(vq::String(name));
  return field;
}

TEST(SchemaModel, SetRelationFollowsItsFiveSteps) {
  struct Case {
    const char* what;
    int16_t occurs;
    const char16_t* parent;
    int32_t offset, length, count;
    const char16_t* mapping;
    int16_t result;
    // afterwards
    const char16_t* parentAfter;
    int32_t offsetAfter, lengthAfter, countAfter;
    const char16_t* mappingAfter;
  };
  // The refusals differ in what they leave behind. With a parent named and offset and length both
  // 0, nothing is stored; an OCCURS relation without a mapping index also answers 0, but keeps
  // parent, offset 5 and length 10 with count 0. Length 4 at offset 0 is accepted, since only both
  // being 0 counts. An empty parent name passes that check altogether.
  const Case cases[] = {
      {"occurs with mapping", 1, u"MAIN", 5, 10, 3, u"KEY1", 1, u"MAIN", 5, 10, 3, u"KEY1"},
      {"occurs without mapping", 1, u"MAIN", 5, 10, 3, u"", 0, u"MAIN", 5, 10, 0, u""},
      {"offset and length 0", 1, u"MAIN", 0, 0, 3, u"KEY1", 0, u"", 0, 0, 0, u""},
      {"redefines, offset and length 0", 0, u"MAIN", 0, 0, 7, u"", 0, u"", 0, 0, 0, u""},
      {"redefines count becomes 1", 0, u"MAIN", 140, 120, 7, u"", 1, u"MAIN", 140, 120, 1, u""},
      {"redefines keeps a given mapping", 0, u"MAIN", 0, 4, 0, u"IX", 1, u"MAIN", 0, 4, 1, u"IX"},
      {"empty parent with zeros is stored", 1, u"", 0, 0, 2, u"KEY1", 1, u"", 0, 0, 2, u"KEY1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    COccursRedefinesTable table;
    // Must come before setRelation, which goes by this flag: OCCURS needs a mapping index and
    // keeps the count, REDEFINES does without one and turns count 7 into 1.
    table.setOccurs(c.occurs);
    EXPECT_EQ(table.setRelation(vq::String(c.parent), c.offset, c.length, c.count, vq::String(c.mapping)), c.result);
    // Start values that no case expects as stored results, so an output that getRelation leaves
    // alone can be seen.
    vq::String mapping(u"untouched");
    int32_t offset = -1, count = -1, length = -1;
    // Count comes before length here, while setRelation takes length before count. All are
    // int32_t, so the compiler would not notice a swap.
    table.getRelation(mapping, offset, count, length);
    EXPECT_EQ(u16(table.getParentTableName()), c.parentAfter);
    EXPECT_EQ(offset, c.offsetAfter);
    EXPECT_EQ(length, c.lengthAfter);
    EXPECT_EQ(count, c.countAfter);
    // getRelation writes the mapping index only when the table has one.
    EXPECT_EQ(u16(mapping), *c.mappingAfter ? c.mappingAfter : u"untouched");
  }
}

TEST(SchemaModel, EmptyNamesAndFiltersAreRefusedWithoutChange) {
  CSchemaTable table;
  // Gives the refusal below an earlier name to preserve.
  EXPECT_EQ(table.setName(vq::String(u"T")), 1);
  EXPECT_EQ(table.setName(vq::String()), 0);
  EXPECT_EQ(u16(table.getName()), u"T");
  EXPECT_EQ(table.addField(namedField(u"")), 0);
  // A refused field must not leave an empty entry in the list either.
  EXPECT_EQ(table.getFields().getSize(), 0);
  EXPECT_EQ(table.addField(namedField(u"A")), 1);
  EXPECT_EQ(table.getFields().getSize(), 1);

  COccursRedefinesTable child;
  EXPECT_EQ(child.setTableFilter(vq::String(u"X = 1")), 1);
  EXPECT_EQ(child.setTableFilter(vq::String()), 0);
  EXPECT_EQ(u16(child.getTableFilter()), u"X = 1");
}

TEST(SchemaModel, LookUpsIgnoreCaseAndWholeNamesOnly) {
  CParentTable table;
  table.addField(namedField(u"Cust_Id"));
  vq::Reference<INDEX> index(new INDEX);
  index->setName(vq::String(u"key1"));
  table.addIndex(index.get());
  COccursRedefinesTable child;
  child.setName(vq::String(u"Lines"));
  table.addChildTable(child);

  EXPECT_EQ(table.hasIndex(vq::String(u"KEY1")), 1);
  // KEY is shorter than the stored key1 and KEY10 longer, so a prefix match in either direction
  // would fail.
  EXPECT_EQ(table.hasIndex(vq::String(u"KEY")), 0);
  EXPECT_EQ(table.hasIndex(vq::String(u"KEY10")), 0);
  EXPECT_EQ(table.hasField(vq::String(u"CUST_ID")), 1);
  EXPECT_EQ(table.hasField(vq::String(u"CUST")), 0);
  EXPECT_EQ(table.hasChildTable(vq::String(u"LINES")), 1);
  // Cust_Id is a field of this table, and the look-up for child tables must not find it.
  EXPECT_EQ(table.hasChildTable(vq::String(u"Cust_Id")), 0);
  // Child tables and indexes answer by the names they have now.
  table.getLastChildTable()->setName(vq::String(u"Notes"));
  // The table holds this very object, so the new name reaches it. Names remembered from the time
  // of addIndex would still answer to KEY1.
  index->setName(vq::String(u"key2"));
  EXPECT_EQ(table.hasChildTable(vq::String(u"LINES")), 0);
  EXPECT_EQ(table.hasChildTable(vq::String(u"NOTES")), 1);
  EXPECT_EQ(table.hasIndex(vq::String(u"KEY1")), 0);
  EXPECT_EQ(table.hasIndex(vq::String(u"KEY2")), 1);

  VariantRecordList list;
  // An empty list answers null, so callers have to test the pointer before they use it.
  EXPECT_EQ(list.getLatestVariantTable(), nullptr);
  VARIANTRECORD record;
  record.getTable().setName(vq::String(u"Auto_Policy"));
  list.addVariantRecord(record);
  EXPECT_EQ(list.hasVariantTable(vq::String(u"AUTO_POLICY")), 1);
  EXPECT_EQ(list.hasVariantTable(vq::String(u"HOME_POLICY")), 0);
}

TEST(SchemaModel, FieldLookUpsAgreeWithTheStringsCaseBlindEquality) {
  // The Kelvin sign lowers to an ASCII k: a non-ASCII name can equal an ASCII one.
  const std::pair<const char16_t*, const char16_t*> pairs[] = {
      {u"\u00C4RGER", u"\u00E4rger"}, {u"\u00C4RGER", u"ARGER"}, {u"\u03A3IGMA", u"\u03C3igma"},
      {u"A\u00E9", u"a\u00C9"},      {u"AB", u"ab"},             {u"A_B", u"a-b"},
      {u"\u212AEY", u"key"},          {u"Key", u"\u212AEY"},     {u"AB", u"ABC"}};
  for (const auto& [stored, asked] : pairs) {
    // Alone, and among many other names of both kinds.
    for (const int others : {0, 300}) {
      CSchemaTable table;
      for (int i = 0; i < others; ++i) {
        // Two names in three start with F and the rest with a non-ASCII letter, followed by up to
        // six x and a digit: i = 5 gives Fxxxxx5. Some repeat, as 1 and 71 both give Fx1, but none
        // equals a name asked for, because those end in a letter.
        const std::u16string filler = (i % 3 ? u"F" : u"\u00DF") + std::u16string(i % 7, u'x') + char16_t(u'0' + i % 10);
        table.addField(namedField(filler.c_str()));
      }
      table.addField(namedField(stored));
      // The expected answer comes from the string class itself and is not written out, so the
      // look-up has to agree with equals for each pair, whether the names match or not.
      EXPECT_EQ(table.hasField(vq::String(asked)) == 1, vq::String(stored).equals(vq::String(asked), true))
          << vq::String(stored).getBytes() << " / " << vq::String(asked).getBytes() << " among " << others;
      EXPECT_EQ(table.hasField(vq::String(stored)), 1);
    }
  }
}

TEST(SchemaModel, DefaultsOfIndexAndSegment) {
  INDEX index;
  EXPECT_EQ(index.getKeyNumber(), 0);
  EXPECT_EQ(index.isUnique(), 1);
  EXPECT_EQ(index.isModifiable(), 1);
  EXPECT_EQ(index.getSegments().getSize(), 0);
  INDEXSEGMENT segment;
  EXPECT_EQ(segment.isCaseSensitive(), 1);
  EXPECT_EQ(segment.isAscending(), 1);
  EXPECT_EQ(segment.getAcs(), 0);
  // A field starts with case-sensitivity off, unlike a segment, and as not nullable.
  FIELD field;
  EXPECT_EQ(field.getTypeCode(), 0);
  EXPECT_EQ(field.isCaseSensitive(), 0);
  EXPECT_EQ(field.isNullable(), 0);
}

TEST(SchemaModel, FieldsSegmentsAndChildTablesAreStoredAsCopies) {
  CParentTable table;
  FIELD field = namedField(u"A");
  table.addField(field);
  field.setOffset(99);
  // Still 0, because the copy was made before the offset became 99.
  EXPECT_EQ(table.getFields().get(0)->getOffset(), 0);

  INDEX index;
  INDEXSEGMENT segment;
  segment.setName(vq::String(u"A"));
  index.addSegment(segment);
  segment.setAscending(0);
  EXPECT_EQ(index.getSegments().get(0)->isAscending(), 1);

  COccursRedefinesTable child;
  // Set before the relation, so that the count of 10 is kept and not turned into 1.
  child.setOccurs(1);
  child.setName(vq::String(u"LINES"));
  child.setRelation(vq::String(u"MAIN"), 20, 12, 10, vq::String(u"KEY"));
  table.addChildTable(child);
  // From here each property of the caller's object is changed, so one still shared with the stored
  // copy would show below. The flag goes last: the second relation is then accepted as an OCCURS
  // one and really replaces the first.
  child.setName(vq::String(u"CHANGED"));
  child.setTableFilter(vq::String(u"F = 1"));
  child.setRelation(vq::String(u"OTHER"), 1, 1, 1, vq::String(u"IX"));
  child.setOccurs(0);

  COccursRedefinesTable* stored = table.getLastChildTable();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored, table.getChildTables().get(0).get());
  EXPECT_EQ(u16(stored->getName()), u"LINES");
  // Empty because the filter was set only after the table had taken its copy.
  EXPECT_EQ(u16(stored->getTableFilter()), u"");
  EXPECT_EQ(u16(stored->getParentTableName()), u"MAIN");
  EXPECT_EQ(stored->isOccurs(), 1);
  vq::String mapping;
  int32_t offset = 0, count = 0, length = 0;
  stored->getRelation(mapping, offset, count, length);
  EXPECT_EQ(u16(mapping), u"KEY");
  EXPECT_EQ(offset, 20);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(length, 12);
}

// An index that counts its destructions, so a double free or a leak shows as a count
// (and AddressSanitizer reports either too).
int g_indexesDestroyed = 0;
class CountedIndex : public INDEX {
 public:
  // Runs also when the last release goes through an INDEX reference, because the destructor is
  // virtual.
  ~CountedIndex() override { ++g_indexesDestroyed; }
};

TEST(SchemaModel, ACopiedVariantTableSharesItsListsAndEachElementIsFreedOnce) {
  // The counter outlives the test, so a repeated run in the same process would otherwise start
  // from 2.
  g_indexesDestroyed = 0;
  {
    // Held by pointers so that the test can choose the moment at which the original and then the
    // list go away.
    auto list = std::make_unique<VariantRecordList>();
    auto original = std::make_unique<VARIANTRECORD>();
    original->getTable().setName(vq::String(u"AUTO_POLICY"));
    original->setTableFilter(vq::String(u"REC_TYPE = 'A'"));
    list->addVariantRecord(*original);
    // Points into the list's own record and is valid only until list.reset().
    CParentTable* copy = list->getLatestVariantTable();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, &original->getTable());
    EXPECT_EQ(u16(copy->getName()), u"AUTO_POLICY");
    EXPECT_EQ(u16(list->getVariantRecords().get(0)->getTableFilter()), u"REC_TYPE = 'A'");

    vq::Reference<INDEX> first(new CountedIndex);
    first->setName(vq::String(u"AUTO_KEY"));
    // One index goes in through the copy and the other through the original, and the fields are
    // split the same way, so sharing is shown in both directions.
    copy->addIndex(first.get());
    vq::Reference<INDEX> second(new CountedIndex);
    second->setName(vq::String(u"AUTO_KEY2"));
    original->getTable().addIndex(second.get());
    COccursRedefinesTable child;
    child.setName(vq::String(u"COVERS"));
    original->getTable().addChildTable(child);
    copy->addField(namedField(u"REC_TYPE"));
    original->getTable().addField(namedField(u"PREMIUM"));

    // Sizes and look-ups are both checked, since a name added through one table must also be found
    // through the other.
    for (CParentTable* table : {copy, &original->getTable()}) {
      EXPECT_EQ(table->getFields().getSize(), 2);
      EXPECT_EQ(table->hasField(vq::String(u"rec_type")), 1);
      EXPECT_EQ(table->hasField(vq::String(u"premium")), 1);
      EXPECT_EQ(table->getIndexes().getSize(), 2);
      EXPECT_EQ(table->hasIndex(vq::String(u"auto_key")), 1);
      EXPECT_EQ(table->hasIndex(vq::String(u"auto_key2")), 1);
      EXPECT_EQ(table->hasChildTable(vq::String(u"covers")), 1);
    }
    // The test gives up its own references and the original record, which leaves the record in the
    // list as the last holder of both indexes.
    first = nullptr;
    second = nullptr;
    original.reset();
    EXPECT_EQ(g_indexesDestroyed, 0);  // the copy still holds them
    EXPECT_EQ(copy->getIndexes().getSize(), 2);
    // Releases the last holder, and with it both indexes; copy must not be used after this.
    list.reset();
  }
  EXPECT_EQ(g_indexesDestroyed, 2);
}

TEST(SchemaModel, AnIndexTakenByTheTableStillReceivesSegments) {
  CParentTable table;
  vq::Reference<INDEX> index(new INDEX);
  table.addIndex(index.get());
  INDEXSEGMENT segment;
  segment.setName(vq::String(u"A"));
  // The segment goes in after the table took the index. Had addIndex made a copy, the table's
  // index would still have 0 segments.
  index->addSegment(segment);
  EXPECT_EQ(table.getIndexes().get(0)->getSegments().getSize(), 1);
}

}  // namespace
