// The attributes catalogue against the engine stand-in: attrib.ddf's rows written and
// read back raw, the load of the sequence lists in extended batches, the deletes of a
// drop, and the collation texts of column definitions. Every test runs under the
// default version profile and under URI naming.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "recmgr/compare_handles.h"
#include "recmgr/dict/attributes.h"
#include "recmgr/dict/base_dictionary.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/testing/column_fixture.h"
#include "recmgr/dict/testing/customer_fixture.h"
#include "recmgr/dict/testing/dictionary_fixture.h"
#include "recmgr/recmgr_array.h"
#include "recmgr/status_codes.h"

namespace {

using recmgr::testing::AttribRow;
using recmgr::testing::DictionaryFixture;
using recmgr::testing::Row;
using recmgr::testing::SequenceRecord;
using recmgr::testing::TraceLine;
using recmgr::testing::WriteRawRows;

// The path as the engine names it; hostPath turns it into the file the test process can look at.
constexpr const char* kAttrib = "C:\\DB1\\attrib.ddf";

template <class Version>
class AttributesTest : public recmgr::testing::CustomerFixture<Version> {
 protected:
  // Writes `rows` raw into attrib.ddf, made through the catalogue first.
  void writeAttribRows(const std::vector<Row>& rows) {
    // The first written row makes and registers attrib.ddf, so a row for the spare column id 999
    // is written and deleted again, which leaves an empty file for the raw rows. The name MAKER
    // also joins the live rule list, so a test that counts the lists has to call remake first.
    if (!std::filesystem::exists(this->hostPath(kAttrib))) {
      ASSERT_EQ(this->attributes().WriteSortRule(999, "MAKER"), 0);
      ASSERT_EQ(this->attributes().DeleteAttributes(999), 0);
    }
    ASSERT_EQ(WriteRawRows(kAttrib, rows), 0);
  }
};

TYPED_TEST_SUITE(AttributesTest, recmgr::testing::CustomerVersions);

TYPED_TEST(AttributesTest, WritesMakeTheFileThenInsertOrUpdateOneRowPerLetter) {
  this->withCustomer([&] {
    ASSERT_EQ(this->entry_->attributes()->file(), nullptr) << "no attrib.ddf yet";
    CColumnInfo* name = this->column("NAME");
    ASSERT_NE(name, nullptr);
    name->setDefaultValue("abc");
    ASSERT_EQ(this->attributes().WriteDefault(name), 0);
    bool registered = false;
    for (const Row& r : this->rows("file.ddf")) registered |= DictionaryFixture::text(r, 2, 8) == "X$Attrib";
    EXPECT_TRUE(registered);
    std::vector<Row> rows = this->rows("attrib.ddf");
    ASSERT_EQ(rows.size(), 1u);
    // A default row is written at its full size, 5 + 2048 = 2053 bytes, however short the text is.
    // The length word counts the 3 characters of "abc" without the zero byte that follows them.
    EXPECT_EQ(rows[0].size(), 2053u);
    EXPECT_EQ(DictionaryFixture::word(rows[0], 0), 20);
    EXPECT_EQ(rows[0][2], 'D');
    EXPECT_EQ(DictionaryFixture::word(rows[0], 3), 3);
    EXPECT_EQ(DictionaryFixture::text(rows[0], 5, 4), std::string("abc\0", 4));

    const Row upper = SequenceRecord("UPPER");
    ASSERT_EQ(this->attributes().WriteCollation(20, upper.data()), 0);
    // Tracing starts only after both rows exist, so the two writes below must each find their row
    // by column and letter. An insert here would mean a second row for the same pair.
    this->traceOn();
    name->setDefaultValue("wxyz");
    ASSERT_EQ(this->attributes().WriteDefault(name), 0);
    ASSERT_EQ(this->attributes().WriteCollation(20, upper.data()), 0);
    size_t inserts = 0, updates = 0;
    for (const TraceLine& line : this->traceLines()) {
      inserts += line.op == 2;
      updates += line.op == 3;
    }
    EXPECT_EQ(inserts, 0u);
    EXPECT_EQ(updates, 2u);
    rows = this->rows("attrib.ddf");
    ASSERT_EQ(rows.size(), 2u);
    // A sequence row is only as long as its data: the 5-byte head and the 265-byte record make
    // 270.
    EXPECT_EQ(rows[1].size(), 270u);
    EXPECT_EQ(rows[1][2], 'O');
    EXPECT_EQ(DictionaryFixture::word(rows[1], 3), 265);
    EXPECT_EQ(Row(rows[1].begin() + 5, rows[1].end()), upper);
    EXPECT_EQ(this->attributes().sequenceCount(), 1) << "a written sequence is listed once";

    ASSERT_EQ(this->attributes().WriteSortRule(19, "GERMAN"), 0);
    // A fresh entry reads them back into its columns.
    this->remake();
    EXPECT_STREQ(this->column("NAME")->defaultValue(), "wxyz");
    ASSERT_NE(this->column("NAME")->collatingSequence(), nullptr);
    EXPECT_EQ(Row(this->column("NAME")->collatingSequence(), this->column("NAME")->collatingSequence() + 265), upper);
    EXPECT_STREQ(this->column("ID")->sortRule(), "GERMAN");
    // The next two checks show that a row reaches only the column and the attribute it was written
    // for: ID has just a sort rule, and BORN has no row.
    EXPECT_EQ(this->column("ID")->defaultValue(), nullptr);
    EXPECT_EQ(this->column("BORN")->collatingSequence(), nullptr);

    // A drop's delete takes every row of its column and no other's.
    ASSERT_EQ(CColumnInfo::DeleteAttributes(this->entry_.get(), 20), 0);
    rows = this->rows("attrib.ddf");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(DictionaryFixture::word(rows[0], 0), 19);
    EXPECT_EQ(CColumnInfo::DeleteAttributes(this->entry_.get(), 20), 0) << "none left";
    EXPECT_EQ(this->attributes().DeleteFirstAttribute(21), 0);
    // Column 19 holds only its "I" row, so taking the lowest-lettered row empties the file.
    EXPECT_EQ(this->attributes().DeleteFirstAttribute(19), 0);
    EXPECT_TRUE(this->rows("attrib.ddf").empty());
  });
}

TYPED_TEST(AttributesTest, TheLoadListsEachNameOnceAndReadsEveryBatch) {
  this->withCustomer([&] {
    std::vector<Row> rows;
    // Three columns share one sequence name, which must give one list entry. The last argument is
    // the row size, 5 + 265 = 270.
    for (uint16_t id : {19, 20, 21}) rows.push_back(AttribRow(id, 'O', SequenceRecord("UPPER"), 270));
    // A sort-rule record has the same 265 bytes as a sequence. The zero fill ends the name after
    // SPANISH, inside its 16-byte field.
    Row rule(265);
    rule[0] = kSequenceKindSortRule;
    std::memcpy(rule.data() + 1, "SPANISH", 7);
    rows.push_back(AttribRow(22, 'O', rule, 270));
    rows.push_back(AttribRow(23, 'I', rule, 270));
    this->writeAttribRows(rows);
    this->remake();
    EXPECT_EQ(this->attributes().sequenceCount(), 1);
    EXPECT_EQ(this->attributes().sortRuleCount(), 1) << "only \"O\" rows feed the lists";
    // Names are folded before they are listed, so the lower-case spelling finds the rule.
    EXPECT_TRUE(this->attributes().FindSortRule("spanish"));
  });
}

TYPED_TEST(AttributesTest, ThirtySequencesLoadAcrossBatchesCutShortOrByTheRejectLimit) {
  this->withCustomer([&] {
    std::vector<Row> rows;
    for (uint16_t i = 0; i < 30; ++i) {
      rows.push_back(AttribRow(uint16_t(100 + i), 'O', SequenceRecord("SEQ" + std::to_string(i)), 270));
      // Each column also gets a "D" row, so the load has to pass over 30 rows that must not reach
      // the lists.
      rows.push_back(AttribRow(uint16_t(100 + i), 'D', {'x'}, 2053));
    }
    this->writeAttribRows(rows);
    this->traceOn();
    this->remake();
    EXPECT_EQ(this->attributes().sequenceCount(), 30);
    std::vector<TraceLine> calls;
    for (const TraceLine& line : this->traceLines())
      if (line.path.find("attrib.ddf") != std::string::npos && (line.op == 12 || line.op == 36)) calls.push_back(line);
    // At least three calls are needed: one to position on the file, a short first batch and at
    // least one batch with the full room.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].op, 12u);
    EXPECT_EQ(calls[1].op, 36u);
    EXPECT_EQ(calls[1].dataLengthIn, 6000u);
    // Each returned row takes a 2-byte length, a 4-byte position and 270 bytes of data, 276 in
    // all. With the 2-byte count, 21 rows need 5798 bytes and 22 would need 6074, more than the
    // 6000 offered.
    EXPECT_EQ(calls[1].status, 22u) << "21 rows fit the first batch";
    EXPECT_EQ(calls.back().op, 36u);
    // The later request offers the full reply room, 2 + 60 * (2 + 4 + 2053) = 123542 bytes, and
    // the nine sequences still to come fit in it easily. Status 9 then ends the walk.
    EXPECT_EQ(calls.back().dataLengthIn, 123542u);
    EXPECT_EQ(calls.back().status, 9u);

    // With so low a limit a batch ends long before the 30 "D" rows are passed. The load must go on
    // from where the batch stopped, or it would list only the first few sequences.
    ASSERT_EQ(this->control({"set", "reject-max", "2"}), 0);
    this->remake();
    EXPECT_EQ(this->attributes().sequenceCount(), 30) << "batches ended by the reject limit go on";
  });
}

TYPED_TEST(AttributesTest, CollationTextsNameTheCaseASequenceAFileOrASortRule) {
  this->withCustomer([&] {
    Row zeroPadded = SequenceRecord("UPPER");
    // The two records differ only in how a short name fills its 8 characters, with zero bytes or
    // with blanks. Blanks count as part of the name, so BLANK is found only when the text has its
    // three trailing blanks too.
    Row blankPadded = SequenceRecord("BLANK");
    std::memcpy(blankPadded.data() + 1, "BLANK   ", 8);
    Row rule(265);
    rule[0] = kSequenceKindSortRule;
    std::memcpy(rule.data() + 1, "DANISH", 6);
    this->writeAttribRows({AttribRow(19, 'O', zeroPadded, 270), AttribRow(20, 'O', blankPadded, 270),
                           AttribRow(21, 'O', rule, 270)});
    this->remake();
    auto writeFile = [&](const std::string& name, Row bytes) {
      std::ofstream(this->hostPath("C:\\DB1\\" + name), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    writeFile("UPPER.alt", SequenceRecord("UPPER"));
    Row shortFile = SequenceRecord("SHORT");
    // One byte short, 264 in place of 265, which is enough for the file to be refused.
    shortFile.pop_back();
    writeFile("SHORT.alt", shortFile);
    Row wrongKind = SequenceRecord("WRONG");
    wrongKind[0] = 0xAD;
    writeFile("WRONG.alt", wrongKind);

    // The flag tells whether the slot must end up with a sequence record. UPPERCASE fails because
    // its first 8 characters, UPPERCAS, are compared with UPPER. The prefix _acs_name_ is accepted
    // in lower case, but _case is not.
    const struct {
      const char* text;
      int32_t status;
      bool sequence;
    } cases[] = {
        {"_ACS_NAME_UPPER", 0, true},       {"_acs_name_upper", 0, true},
        {"_ACS_NAME_UPPERCASE", -3097, false}, {"_ACS_NAME_BLANK", -3097, false},
        {"_ACS_NAME_BLANK   ", 0, true},    {"_ACS_FILE_UPPER", 0, true},
        {"_ACS_FILE_SHORT", -3097, false},  {"_ACS_FILE_WRONG", -3097, false},
        {"_ACS_FILE_NONE", -3097, false},   {"_ACS_ID_DANISH", 0, false},
        {"_ACS_ID_SWEDISH", -3097, false},  {"_case", -3097, false},
        {"x", -3097, false},                {nullptr, -3097, false},
    };
    CColumnInfo* name = this->column("NAME");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text ? c.text : "(none)");
      // The slot starts with a zeroed record, so each outcome can be told apart: a failure empties
      // it, a sort rule leaves it filled, and a sequence puts 0xAC in its first byte.
      std::unique_ptr<uint8_t[]> slot(new uint8_t[265]());
      EXPECT_EQ(name->ResolveCollation(c.text, &slot), c.status);
      EXPECT_EQ(slot != nullptr, c.sequence || c.status == 0);
      if (c.sequence) {
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot[0], 0xAC);
      }
    }
    std::unique_ptr<uint8_t[]> slot;
    EXPECT_EQ(name->ResolveCollation("_ACS_FILE_UPPER", &slot), 0);
    EXPECT_EQ(Row(slot.get(), slot.get() + 265), SequenceRecord("UPPER")) << "the file's 265 bytes";
    // None of the texts resolved so far may touch the case flag; only _CASE sets it.
    EXPECT_EQ(name->flags() & kColumnNoCase, 0);
    EXPECT_EQ(name->ResolveCollation("_CASE", &slot), 0);
    EXPECT_EQ(name->flags() & kColumnNoCase, kColumnNoCase);
    EXPECT_NE(slot, nullptr) << "_CASE leaves the slot";

    Row abc = SequenceRecord("ABC");
    std::memcpy(abc.data() + 1, "ABC     ", 8);
    std::unique_ptr<char[]> text(CAttrib::SequenceAttributeText(abc.data()));
    // The blanks are kept, so the text can be resolved again to the same blank-padded name. It has
    // 10 + 8 = 18 characters.
    EXPECT_STREQ(text.get(), "_ACS_NAME_ABC     ");
  });
}

}  // namespace
