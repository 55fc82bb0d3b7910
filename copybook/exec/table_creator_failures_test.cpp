// One row per failure point of the table builders, injected into the samples: the
// message, the log lines in order, the call table to the end of the run (the
// sample's golden calls up to the failing one, then what the undo does) and what the
// catalogue holds afterwards: what the builders undo is gone, what they leave is there.
#include <gtest/gtest.h>

#include <sstream>

#include "classlib/testing/library_environment.h"
#include "copybook/exec/table_creator.h"
#include "copybook/model/model_list.h"
#include "copybook/testing/exec_fixture.h"

namespace copybook::testing {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// The status injected, and its text (no VLMSG set is registered: the key stands).
constexpr int32_t kStatus = -5;
const std::string kText = "VQ_MSG_N5";

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

struct Row {
  const char* sample;
  const char* operation;
  const char* name;
  int nth;
  int32_t status;
  size_t prefix;  // golden calls before the failing one, which is golden line prefix + 1
  std::vector<std::string> tail;
  std::string message;
  std::vector<std::string> log;
  std::string catalogue;
  std::vector<std::string> open;
};

// The golden line of the failing call with the injected status (and nothing handed out).
std::string failedLine(const std::string& line, int32_t status) {
  return line.substr(0, line.rfind(")=") + 2) + std::to_string(status);
}

const std::string kDropOrderLines = "D1.DeleteTable(S,\"ORDER_LINES\",0x10000000,0,0,0,0)=";
const std::string kDropOrderNote = "D1.DeleteTable(S,\"ORDER_NOTE\",0x10000000,0,0,0,0)=";
const std::string kDeleteOrders = "D1.DeleteTable(S,\"ORDERS\",0x0,0,0,0,0)=0";
const std::string kPrepare = "D1.PrepareDelete(0,1)=0";
const std::string kDropAuto = "D1.DeleteTable(S,\"AUTO_POLICY\",0x10000000,0,0,0,0)=";

const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
      // createTables / buildTable: create and options of the main table.
      {"occurs_redefines", "CreateTable", "ORDERS", 1, kStatus, 1,
       {kPrepare, "D1.DeleteTable(S,\"ORDERS\",0x10000000,0,0,0,0)=-12"}, kText + " - ORDERS", {kText + " - ORDERS"},
       "", {}},
      {"occurs_redefines", "CreateTable", "ORDERS", 1, -1303, 1, {}, "VQ_MSG_N1303 - ORDERS",
       {"VQ_MSG_N1303 - ORDERS"}, "", {}},
      {"occurs_redefines", "SetOption", "ORDERS", 2, kStatus, 3,
       {kPrepare, "D1.DeleteTable(S,\"ORDERS\",0x10000000,0,0,0,0)=0"}, kText + " - ORDERS", {kText + " - ORDERS"}, "",
       {"T1 left open (ORDERS)"}},
      // addColumns: the table stays, open.
      {"occurs_redefines", "AddColumn", "ORDER_TYPE", 1, kStatus, 6, {}, kText + " - ORDER_TYPE",
       {kText + " - ORDER_TYPE"}, "ORDERS option1=ORD.DAT option8=0 columns=ORDER_NO,order_date\n",
       {"T1 left open (ORDERS)"}},
      // buildTable's close: a forced delete, no message.
      {"occurs_redefines", "Close", "ORDERS", 1, kStatus, 8,
       {kPrepare, "D1.DeleteTable(S,\"ORDERS\",0x10000000,0,0,0,0)=0"}, "", {}, "", {"T1 left open (ORDERS)"}},
      // addIndexes: its open, an index, its close; the main table goes by plain delete.
      {"occurs_redefines", "OpenTable", "ORDERS", 1, kStatus, 9, {kDeleteOrders}, kText + " - ORDERS",
       {kText + " - ORDERS"}, "", {}},
      {"occurs_redefines", "CreateIndex", "ORD_KEY", 1, kStatus, 10, {"T2.Close()=0", kDeleteOrders},
       kText + " - ORD_KEY", {kText + " - ORD_KEY"}, "", {}},
      {"occurs_redefines", "Close", "ORDERS", 2, kStatus, 11, {kDeleteOrders}, "", {}, "", {"T2 left open (ORDERS)"}},
      // buildChildTables, first child: its create (nothing recorded to drop yet).
      {"occurs_redefines", "CreateTable", "ORDER_LINES", 1, kStatus, 12,
       {kPrepare, kDropOrderLines + "-12", kDeleteOrders}, kText, {kText + " - ORDER_LINES", kText}, "", {}},
      // ... its columns and its close: the child is not recorded, so it stays.
      {"occurs_redefines", "AddColumn", "QUANTITY", 1, kStatus, 16, {kDeleteOrders}, kText,
       {kText + " - QUANTITY", kText}, "ORDER_LINES option1=ORD.DAT option8=1 columns=ITEM_CODE\n",
       {"T3 left open (ORDER_LINES)"}},
      {"occurs_redefines", "Close", "ORDER_LINES", 1, kStatus, 17, {kDeleteOrders}, kText,
       {kText + " - ORDER_LINES", kText}, "ORDER_LINES option1=ORD.DAT option8=1 columns=ITEM_CODE,QUANTITY\n",
       {"T3 left open (ORDER_LINES)"}},
      // linkOccurs: the parent's open, the index identifier.
      {"occurs_redefines", "OpenTable", "ORDERS", 2, kStatus, 18,
       {"D1.DeleteTable(S,\"ORDER_LINES\",0x0,0,0,0,0)=0", kPrepare, kDropOrderLines + "-12", kDeleteOrders}, kText,
       {kText + " - ORDERS", kText, kText}, "", {}},
      {"occurs_redefines", "GetIndexId", "ORD_KEY", 1, kStatus, 19,
       {"T4.Close()=0", kPrepare, kDropOrderLines + "0", kDeleteOrders}, kText, {kText, kText}, "", {}},
      // openCurrentTable of the child.
      {"occurs_redefines", "OpenTable", "ORDER_LINES", 1, kStatus, 21, {kPrepare, kDropOrderLines + "0", kDeleteOrders},
       kText, {kText + " - ORDER_LINES", kText}, "", {}},
      // writeLink (it closes the current table itself).
      {"occurs_redefines", "SetLink", "ORDER_LINES", 1, kStatus, 22,
       {"T5.Close()=0", kPrepare, kDropOrderLines + "0", kDeleteOrders}, kText, {kText, kText}, "", {}},
      // Second child: its create drops the first child.
      {"occurs_redefines", "CreateTable", "ORDER_NOTE", 1, kStatus, 24,
       {kPrepare, kDropOrderNote + "-12", kPrepare, kDropOrderLines + "0", kDeleteOrders}, kText,
       {kText + " - ORDER_NOTE", kText}, "", {}},
      // linkRedefines: the parent's open, the table identifier.
      {"occurs_redefines", "OpenTable", "ORDERS", 3, kStatus, 29,
       {"D1.DeleteTable(S,\"ORDER_NOTE\",0x0,0,0,0,0)=0", kPrepare, kDropOrderLines + "0", kPrepare,
        kDropOrderNote + "-12", kDeleteOrders},
       kText, {"Unable to open the parent table to get the ID", kText, kText, kText}, "", {}},
      {"occurs_redefines", "GetTableId", "ORDERS", 1, kStatus, 30,
       {"T7.Close()=0", kPrepare, kDropOrderLines + "0", kPrepare, kDropOrderNote + "0", kDeleteOrders}, kText,
       {kText, kText}, "", {}},
      // The REDEFINES filter, then the child's last close.
      {"occurs_redefines", "SetFilter", "ORDER_TYPE = 'N'", 1, kStatus, 34,
       {"T8.Close()=0", kPrepare, kDropOrderLines + "0", kPrepare, kDropOrderNote + "0", kDeleteOrders}, kText,
       {kText + " - ORDER_TYPE = 'N'", kText}, "", {}},
      {"occurs_redefines", "Close", "ORDER_NOTE", 2, kStatus, 35,
       {kPrepare, kDropOrderLines + "0", kPrepare, kDropOrderNote + "0", kDeleteOrders}, kText,
       {kText + " - ORDER_NOTE", kText}, "", {"T8 left open (ORDER_NOTE)"}},
      // Variant records: a failure in the second variant undoes the first.
      {"variant_records", "CreateTable", "HOME_POLICY", 1, kStatus, 14,
       {kPrepare, "D1.DeleteTable(S,\"HOME_POLICY\",0x10000000,0,0,0,0)=-12", kPrepare, kDropAuto + "0"},
       kText + " - HOME_POLICY", {kText + " - HOME_POLICY"}, "", {}},
      {"variant_records", "AddColumn", "ADDRESS", 1, kStatus, 19, {kPrepare, kDropAuto + "0"}, kText + " - ADDRESS",
       {kText + " - ADDRESS"}, "HOME_POLICY option1=POLICY.DAT option8=3 columns=REC_TYPE,POLICY_NO\n",
       {"T4 left open (HOME_POLICY)"}},
      {"variant_records", "CreateIndex", "AUTO_KEY", 1, kStatus, 9, {"T2.Close()=0", kPrepare, kDropAuto + "0"},
       kText + " - AUTO_KEY", {kText + " - AUTO_KEY"}, "", {}},
      {"variant_records", "OpenTable", "AUTO_POLICY", 2, kStatus, 11, {kPrepare, kDropAuto + "0"},
       kText + " - AUTO_POLICY", {kText + " - AUTO_POLICY"}, "", {}},
      {"variant_records", "SetFilter", "REC_TYPE = 'A'", 1, kStatus, 12, {"T3.Close()=0", kPrepare, kDropAuto + "0"},
       kText + " - REC_TYPE = 'A'", {kText + " - REC_TYPE = 'A'"}, "", {}},
      {"variant_records", "Close", "AUTO_POLICY", 3, kStatus, 13, {kPrepare, kDropAuto + "0"},
       kText + " - AUTO_POLICY", {kText + " - AUTO_POLICY"}, "", {"T3 left open (AUTO_POLICY)"}},
      // An undo whose drop fails: the variant's children (none here) and the drop again.
      {"variant_records", "DeleteTable", "AUTO_POLICY", 1, kStatus, 19,
       {kPrepare, kDropAuto + "-5", kPrepare, kDropAuto + "0"}, kText + " - ADDRESS", {kText + " - ADDRESS"},
       "HOME_POLICY option1=POLICY.DAT option8=3 columns=REC_TYPE,POLICY_NO\n", {"T4 left open (HOME_POLICY)"}},
  };
  return all;
}

class TableCreatorFailuresTest : public ExecFixture {};

TEST_F(TableCreatorFailuresTest, EachFailurePoint) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(std::string(row.sample) + " " + row.operation + " " + row.name + " #" + std::to_string(row.nth));
    RecordingExec fake;
    fake.setLocation(std::string(kLocation));
    fake.setTableId("ORDERS", 4242);
    fake.setIndexId(7001);
    fake.failCall(row.operation, row.name, row.nth, row.status);
    // The undo row: the failure that starts it is a column of the second variant.
    if (std::string(row.operation) == "DeleteTable") fake.failCall("AddColumn", "ADDRESS", 1, kStatus);
    const ExecRun run = runWith(samplePath(std::string(row.sample) + ".xml"), fake.session(), fake.database());
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.message, row.message);
    EXPECT_EQ(run.log, row.log);
    const std::vector<std::string> golden = lines(ExecFixture::golden(std::string(row.sample) + ".calls"));
    ASSERT_LT(row.prefix, golden.size());
    std::string expected;
    for (size_t i = 0; i < row.prefix; ++i) expected += golden[i] + "\n";
    // The undo row fails on a column, not on its own operation.
    const int32_t failedStatus = std::string(row.operation) == "DeleteTable" ? kStatus : row.status;
    expected += failedLine(golden[row.prefix], failedStatus) + "\n";
    for (const std::string& line : row.tail) expected += line + "\n";
    EXPECT_EQ(fake.callTable(), expected);
    EXPECT_EQ(fake.catalogue(), row.catalogue);
    EXPECT_EQ(fake.problems(), row.open);
  }
}

// The undo of variant records whose drop fails: the child tables of every variant of
// that name (any case) go first, then the variant table once more.
TEST_F(TableCreatorFailuresTest, UndoDropsTheChildrenOfAVariantWhoseDropFails) {
  vq::Reference<VARIANTRECORD> first(new VARIANTRECORD);
  first->getTable().setName(vq::String(u"V1"));
  first->setTableFilter(vq::String(u"K = 1"));
  COccursRedefinesTable child;
  child.setName(vq::String(u"C1"));
  child.setRelation(vq::String(u"V1"), 10, 4, 1, vq::String());
  first->getTable().addChildTable(child);
  vq::Reference<VARIANTRECORD> second(new VARIANTRECORD);
  second->getTable().setName(vq::String(u"V2"));
  CVQObjectList<VARIANTRECORD> records(copybook::model::newModelList());
  records.add(first.get());
  records.add(second.get());

  RecordingExec fake;
  fake.setLocation(std::string(kLocation));
  fake.failCall("CreateTable", "V2", 1, kStatus);
  fake.failCall("DeleteTable", "v1", 1, kStatus);
  vq::String message;
  CTableCreator creator(message, &records, 1, fake.session(), fake.database(), vq::String(u"CUST.DAT"));
  EXPECT_EQ(creator.createTables(), 0);
  EXPECT_EQ(utf8(message), kText + " - V2");
  const std::string calls = fake.callTable();
  const std::string undo =
      "D1.CreateTable(S,\"V2\",out,0,0,0,0)=-5\n"
      "D1.PrepareDelete(0,1)=0\nD1.DeleteTable(S,\"V2\",0x10000000,0,0,0,0)=-12\n"
      "D1.PrepareDelete(0,1)=0\nD1.DeleteTable(S,\"V1\",0x10000000,0,0,0,0)=-5\n"
      "D1.PrepareDelete(0,1)=0\nD1.DeleteTable(S,\"C1\",0x10000000,0,0,0,0)=0\n"
      "D1.PrepareDelete(0,1)=0\nD1.DeleteTable(S,\"V1\",0x10000000,0,0,0,0)=0\n";
  ASSERT_GE(calls.size(), undo.size());
  EXPECT_EQ(calls.substr(calls.size() - undo.size()), undo) << calls;
  EXPECT_EQ(fake.catalogue(), "");
}

}  // namespace
}  // namespace copybook::testing
