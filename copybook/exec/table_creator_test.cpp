// The table builders over the samples against the recording fake: each sample gives
// exactly its golden call table (written by hand from the builders' steps) and the
// catalogue it describes, and the column records, index flags, segment lists and
// mapping-index look-up follow the data type and flag tables.
#include "copybook/exec/table_creator.h"

#include <gtest/gtest.h>

#include "classlib/testing/library_environment.h"
#include "copybook/model/index.h"
#include "copybook/model/index_segment.h"
#include "copybook/model/model_list.h"
#include "copybook/testing/exec_fixture.h"

namespace copybook::testing {
namespace {

// Drives the table builders and checks the calls they make and the catalogue that the recording
// fake builds from those calls. Most cases start from an XML description, a sample as it stands or
// a sample with one piece of text replaced, and runWith carries it to the session and database of
// a fake. The column, index-flag and segment-list cases call the static functions of CTableCreator
// directly, and one case hands a creator a record list built in code. The fakes created here get
// their location before the run and are not shared between cases.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

class TableCreatorTest : public ExecFixture {};

TEST_F(TableCreatorTest, SamplesGiveTheirGoldenCalls) {
  for (const char* sample : {"main_table", "occurs_redefines", "variant_records", "all_types", "temp_table"}) {
    // A new fake for each sample, because the whole call table is compared and must hold this
    // sample's calls alone.
    RecordingExec fake;
    fake.setLocation(std::string(kLocation));
    // Fixed identifiers keep the output repeatable. The next test meets the same two numbers in
    // the link records: 4242 as the parentId of the REDEFINES table and 7001 as the mapping of the
    // OCCURS table.
    fake.setTableId("ORDERS", 4242);
    fake.setIndexId(7001);
    const ExecRun run = runWith(samplePath(std::string(sample) + ".xml"), fake.session(), fake.database());
    EXPECT_EQ(run.result, 1) << sample << ": " << run.message;
    EXPECT_EQ(run.message, "") << sample;
    EXPECT_TRUE(run.log.empty()) << sample;
    // The full text is compared, so an extra, missing or reordered call fails as surely as a wrong
    // argument.
    EXPECT_EQ(fake.callTable(), golden(std::string(sample) + ".calls")) << sample;
    EXPECT_TRUE(fake.problems().empty()) << sample;
  }
}

TEST_F(TableCreatorTest, CatalogueHoldsWhatTheSamplesDescribe) {
  ASSERT_EQ(runSample("occurs_redefines.xml").result, 1);
  ASSERT_EQ(m_fake.tables().size(), 3u);
  const FakeTable* orders = m_fake.findTable("ORDERS");
  const FakeTable* lines = m_fake.findTable("order_lines");
  const FakeTable* note = m_fake.findTable("ORDER_NOTE");
  // Fatal on failure, since the three pointers are dereferenced from here on.
  ASSERT_TRUE(orders && lines && note);
  // Kind 0 is the main table, which has no link; 1 is OCCURS and 2 is REDEFINES, and the link
  // records below repeat the 1 and the 2 in their own kind.
  EXPECT_EQ(orders->options.at(kExecOptionTableKind), "0");
  EXPECT_EQ(lines->options.at(kExecOptionTableKind), "1");
  EXPECT_EQ(note->options.at(kExecOptionTableKind), "2");
  for (const FakeTable* table : {orders, lines, note}) EXPECT_EQ(table->options.at(kExecOptionDataFile), "ORD.DAT");
  ASSERT_TRUE(lines->link && note->link);
  EXPECT_FALSE(orders->link);
  // Ten entries of 12 bytes from offset 20 cover bytes 20 to 139. An OCCURS link names its parent
  // through the mapping index, so mapping is filled and parentId stays 0.
  const TableLink& occurs = lines->link->decoded;
  EXPECT_EQ(std::make_tuple(occurs.startingOffset, occurs.count, occurs.length, lines->link->table, occurs.parentId,
                            occurs.mapping, occurs.kind),
            std::make_tuple(20, 10, 12, std::string("T5"), 0u, 7001u, 1));
  // The REDEFINES area begins at 140, right behind the last OCCURS entry (20 + 10 * 12), and is a
  // single block of 120 bytes. Here the parent is given by its table identifier, so mapping is the
  // part that stays 0.
  const TableLink& redefines = note->link->decoded;
  EXPECT_EQ(std::make_tuple(redefines.startingOffset, redefines.count, redefines.length, note->link->table,
                            redefines.parentId, redefines.mapping, redefines.kind),
            std::make_tuple(140, 1, 120, std::string("T8"), 4242u, 0u, 2));
  // The parts no field names are zero in the record handed over.
  for (const FakeTable* table : {lines, note}) {
    const auto& raw = table->link->raw;
    // The OR of the four bytes is 0 only when each of them is 0.
    EXPECT_EQ(raw[6] | raw[7] | raw[30] | raw[31], 0);
  }
  EXPECT_FALSE(lines->filter);
  EXPECT_EQ(note->filter, "ORDER_TYPE = 'N'");
  EXPECT_EQ(orders->indexes.size(), 1u);
  EXPECT_TRUE(m_fake.problems().empty());

  // A second fake, because m_fake already holds the three tables of the first sample.
  RecordingExec temp;
  temp.setLocation(std::string(kLocation));
  ASSERT_EQ(runWith(samplePath("temp_table.xml"), temp.session(), temp.database()).result, 1);
  // The plain catalogue leaves the temporary table out; passing true brings it in.
  EXPECT_EQ(temp.catalogue(), "");
  EXPECT_EQ(temp.catalogue(true),
            "#TMP option1=CUST.DAT option8=0 columns=TMP_ID index=TMP_KEY(1,\"+TMP_ID\\0\\0\",0)\n");
}

// The flags are passed each time because FIELD starts both at 0, which means not case-sensitive
// and not nullable. The name is the same throughout, as the record compared below has no part for
// it.
FIELD field(int32_t type, int32_t precision, int32_t scale, int16_t caseSensitive, int16_t nullable, int32_t offset) {
  FIELD f;
  f.setName(vq::String(u"F"));
  f.setTypeCode(type);
  f.setPrecision(precision);
  f.setScale(scale);
  f.setCaseSensitive(caseSensitive);
  f.setNullable(nullable);
  f.setOffset(offset);
  return f;
}

TEST(TableCreatorRecordsTest, ColumnDefinitionFollowsTheTypeTable) {
  struct Case {
    FIELD field;
    ColumnDefinition expected;
  };
  // The expected numbers stand in the order of the tuples below, with the collation last. A field
  // has one precision, and the type decides whether it lands in length, in size or in both. Codes
  // 0 and 33 lie just outside the known range 1 to 32: their 9 and 9 are dropped, while offset 5
  // and the nullable flag still come through.
  const Case cases[] = {
      // ZSTRING fills length and size, STRING length only, DECIMAL size and scale.
      {field(26, 30, 0, 1, 1, 0), {32, 104, 11, 0, 30, 30, 0, 0, 0, 0, nullptr}},
      {field(6, 30, 0, 1, 1, 0), {32, 10, 0, 0, 30, 0, 0, 0, 0, 0, nullptr}},
      {field(10, 8, 2, 1, 1, 0), {32, 103, 5, 0, 0, 8, 2, 0, 0, 0, nullptr}},
      // Scale goes only where the kind has one.
      {field(15, 4, 3, 1, 1, 0), {32, 4, 1, 0, 0, 4, 0, 0, 0, 0, nullptr}},
      // Not nullable, not case-sensitive: flags 4 and "_CASE"; the offset as given.
      {field(9, 4, 0, 0, 0, 700), {32, 101, 3, 0, 0, 4, 0, 4, 700, 0, "_CASE"}},
      // No known type: kind, type, length, size and scale stay 0.
      {field(0, 9, 9, 1, 0, 5), {32, 0, 0, 0, 0, 0, 0, 4, 5, 0, nullptr}},
      {field(33, 9, 9, 1, 1, 5), {32, 0, 0, 0, 0, 0, 0, 0, 5, 0, nullptr}},
  };
  for (const Case& c : cases) {
    const ColumnDefinition d = CTableCreator::columnDefinition(c.field);
    const ColumnDefinition& e = c.expected;
    EXPECT_EQ(std::make_tuple(d.recordSize, d.valueKind, d.dataType, d.reserved1, d.length, d.size, d.scale, d.flags,
                              d.offset, d.reserved2),
              std::make_tuple(e.recordSize, e.valueKind, e.dataType, e.reserved1, e.length, e.size, e.scale, e.flags,
                              e.offset, e.reserved2))
        << c.field.getTypeCode();
    // The collation is compared apart from the tuple, because comparing two char pointers there
    // would test addresses and not text.
    EXPECT_EQ(d.collation == nullptr, e.collation == nullptr);
    if (d.collation) {
      EXPECT_STREQ(d.collation, "_CASE");
    }
  }
}

TEST(TableCreatorRecordsTest, IndexFlagsAndSegmentList) {
  struct Case {
    int16_t modifiable;
    int16_t unique;
    int32_t flags;
  };
  // The flags add up: 1 for unique and 8 for not modifiable, so a unique index that is not
  // modifiable gives 1 + 8 = 9.
  for (const Case& c : {Case{1, 1, 1}, Case{1, 0, 0}, Case{0, 1, 9}, Case{0, 0, 8}}) {
    INDEX index;
    index.setModifiable(c.modifiable);
    index.setUnique(c.unique);
    EXPECT_EQ(CTableCreator::indexFlags(index), c.flags);
  }
  INDEX index;
  // An index without segments still gives the closing zero byte. The length 1 is spelled out
  // because a string built from the bare literal would stop at the zero and be empty.
  EXPECT_EQ(CTableCreator::segmentList(index), std::string("\0", 1));
  INDEXSEGMENT a;
  a.setName(vq::String(u"A"));
  INDEXSEGMENT b;
  b.setName(vq::String(u"B"));
  b.setAscending(0);
  index.addSegment(a);
  index.addSegment(b);
  // Each segment is a sign, the name and a zero byte, and one more zero ends the list: 3 + 3 + 1 =
  // 7 bytes.
  EXPECT_EQ(CTableCreator::segmentList(index), std::string("+A\0-B\0\0", 7));
  // Longer than 512 bytes: four segments of 128-character names.
  INDEX wide;
  for (char c : {'P', 'Q', 'R', 'S'}) {
    INDEXSEGMENT s;
    s.setName(vq::String(std::u16string(128, static_cast<char16_t>(c)).c_str()));
    wide.addSegment(s);
  }
  const std::string list = CTableCreator::segmentList(wide);
  // One segment takes 1 + 128 + 1 = 130 bytes, so the list has 521.
  EXPECT_EQ(list.size(), 4u * 130 + 1);
  // The fourth segment starts at 3 * 130 = 390 and runs to byte 519, across the 512 mark, so a
  // list cut there would lose part of it.
  EXPECT_EQ(list.substr(390, 130), "+" + std::string(128, 'S') + std::string("\0", 1));
}

// The mapping index matches the parent's index names with case: a match only without
// case still asks GetIndexId, with key number 0.
TEST_F(TableCreatorTest, MappingIndexMatchesWithCase) {
  struct Case {
    const char* mapping;
    const char* call;
  };
  // The second argument is the key number of the matched index, 1 here, or 0 when no name matched.
  // Both calls answer 7001 because the fake was told to, so the arguments alone tell the cases
  // apart.
  const Case cases[] = {
      {"ORD_KEY", "T4.GetIndexId(\"ORD_KEY\",1,out)=0 -> 7001"},
      {"ord_key", "T4.GetIndexId(\"ord_key\",0,out)=0 -> 7001"},
  };
  for (const Case& c : cases) {
    RecordingExec fake;
    fake.setLocation(std::string(kLocation));
    fake.setIndexId(7001);
    const std::string path = writeXml("mapping.xml", sampleText("occurs_redefines.xml", "MAPPINGINDEX=\"ORD_KEY\"",
                                                                std::string("MAPPINGINDEX=\"") + c.mapping + "\""));
    const ExecRun run = runWith(path, fake.session(), fake.database());
    EXPECT_EQ(run.result, 1) << run.message;
    EXPECT_NE(fake.callTable().find(std::string(c.call) + "\n"), std::string::npos) << fake.callTable();
  }
}

// The texts of the description as CreateIndex receives them: "true" sets a flag, only
// "yes" is ascending, and absent attributes keep unique, modifiable and ascending.
TEST_F(TableCreatorTest, IndexTextsReachCreateIndex) {
  struct Case {
    const char* from;
    const char* to;
    const char* call;
  };
  // These fragments must occur in the sample exactly as written, since they are the text to be
  // replaced. The second belongs to the ORDER_NO segment; ORDER_DATE stays descending in each
  // case.
  const char* const kFlags = "ISUNIQUE=\"true\" ISMODIFIABLE=\"false\"";
  const char* const kAsc = "CASESENSITIVE=\"true\" ASC=\"yes\"";
  // In the third case "TRUE" is not "true", so the index is not unique, and "no" makes it not
  // modifiable: 0 + 8 = 8. The cases that change the segment leave the flags of the sample alone,
  // hence their 9.
  const Case cases[] = {
      {kFlags, "ISUNIQUE=\"true\" ISMODIFIABLE=\"true\"", "(\"ORD_KEY\",1,\"+ORDER_NO\\0-ORDER_DATE\\0\\0\",20,1)"},
      {kFlags, "ISUNIQUE=\"false\" ISMODIFIABLE=\"true\"", "(\"ORD_KEY\",0,\"+ORDER_NO\\0-ORDER_DATE\\0\\0\",20,1)"},
      {kFlags, "ISUNIQUE=\"TRUE\" ISMODIFIABLE=\"no\"", "(\"ORD_KEY\",8,\"+ORDER_NO\\0-ORDER_DATE\\0\\0\",20,1)"},
      {kFlags, "", "(\"ORD_KEY\",1,\"+ORDER_NO\\0-ORDER_DATE\\0\\0\",20,1)"},
      {kAsc, "ASC=\"YES\"", "(\"ORD_KEY\",9,\"-ORDER_NO\\0-ORDER_DATE\\0\\0\",20,1)"},
      {kAsc, "ASC=\"true\"", "(\"ORD_KEY\",9,\"-ORDER_NO\\0-ORDER_DATE\\0\\0\",20,1)"},
      {kAsc, "", "(\"ORD_KEY\",9,\"+ORDER_NO\\0-ORDER_DATE\\0\\0\",20,1)"},
  };
  for (const Case& c : cases) {
    RecordingExec fake;
    fake.setLocation(std::string(kLocation));
    const ExecRun run =
        runWith(writeXml("texts.xml", sampleText("occurs_redefines.xml", c.from, c.to)), fake.session(), fake.database());
    EXPECT_EQ(run.result, 1) << c.to << ": " << run.message;
    EXPECT_NE(fake.callTable().find(std::string("T2.CreateIndex") + c.call + "=0\n"), std::string::npos)
        << c.to << "\n" << fake.callTable();
  }
}

// A REDEFINES table with an empty filter gets no SetFilter; a variant table always
// gets one, even with an empty filter.
TEST_F(TableCreatorTest, FilterCallsFollowTheKind) {
  RecordingExec redefines;
  redefines.setLocation(std::string(kLocation));
  const std::string noFilter =
      writeXml("nofilter.xml", sampleText("occurs_redefines.xml", " TABLEFILTER=\"ORDER_TYPE = 'N'\"", ""));
  const ExecRun run = runWith(noFilter, redefines.session(), redefines.database());
  EXPECT_EQ(run.result, 1) << run.message;
  // Finding the link first shows that the REDEFINES table was really built, so the missing
  // SetFilter is not just the sign of a run that ended early.
  EXPECT_NE(redefines.callTable().find("T8.SetLink("), std::string::npos);
  EXPECT_EQ(redefines.callTable().find("SetFilter"), std::string::npos);
  // Built directly: a variant record whose filter is empty.
  vq::Reference<VARIANTRECORD> record(new VARIANTRECORD);
  record->getTable().setName(vq::String(u"V1"));
  // The creator gets this list by address, so the list is declared first and destroyed after it.
  CVQObjectList<VARIANTRECORD> records(copybook::model::newModelList());
  records.add(record.get());
  RecordingExec variant;
  variant.setLocation(std::string(kLocation));
  vq::String message;
  CTableCreator creator(message, &records, 1, variant.session(), variant.database(), vq::String(u"CUST.DAT"));
  EXPECT_EQ(creator.createTables(), 1) << utf8(message);
  EXPECT_NE(variant.callTable().find("T3.SetFilter(\"\",0)=0\n"), std::string::npos) << variant.callTable();
}

}  // namespace
}  // namespace copybook::testing
