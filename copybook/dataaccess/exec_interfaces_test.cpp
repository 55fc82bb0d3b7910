// The caller's objects are reached by slot: each operation must sit at its position,
// and the session's cached temporary database right after its table of operations.
#include "copybook/dataaccess/exec_interfaces.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The slot of a virtual member function under the platform's C++ ABI: the pointer
// holds one more than the slot's byte offset in the table.
template <class Member>
size_t slotOf(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(void*));
  uintptr_t raw[2];
  std::memcpy(raw, &member, sizeof raw);
  EXPECT_EQ(raw[0] % sizeof(void*), 1u);
  return (raw[0] - 1) / sizeof(void*);
}

TEST(ExecInterfacesTest, OperationsSitAtTheirPositions) {
  EXPECT_EQ(slotOf(&IExecSession::OpenDatabase), 4u);
  EXPECT_EQ(slotOf(&IExecDatabase::OpenTable), 3u);
  EXPECT_EQ(slotOf(&IExecDatabase::GetLocation), 12u);
  EXPECT_EQ(slotOf(&IExecDatabase::CreateTable), 24u);
  EXPECT_EQ(slotOf(&IExecDatabase::PrepareDelete), 25u);
  EXPECT_EQ(slotOf(&IExecDatabase::DeleteTable), 38u);
  EXPECT_EQ(slotOf(&IExecTable::Close), 8u);
  EXPECT_EQ(slotOf(&IExecTable::SetOption), 44u);
  EXPECT_EQ(slotOf(&IExecTable::CreateIndex), 53u);
  EXPECT_EQ(slotOf(&IExecTable::GetIndexId), 54u);
  EXPECT_EQ(slotOf(&IExecTable::GetTableId), 55u);
  EXPECT_EQ(slotOf(&IExecTable::SetLink), 56u);
  EXPECT_EQ(slotOf(&IExecTable::SetFilter), 57u);
  EXPECT_EQ(slotOf(&IExecTable::AddColumn), 58u);
}

struct Session : IExecSession {
  int32_t Placeholder0() override { return 0; }
  int32_t Placeholder1() override { return 0; }
  int32_t Placeholder2() override { return 0; }
  int32_t Placeholder3() override { return 0; }
  int32_t OpenDatabase(const char*, intptr_t, const char*, intptr_t, IExecDatabase**) override { return 0; }
};

TEST(ExecInterfacesTest, TemporaryDatabaseFollowsTheTableOfOperations) {
  Session session;
  EXPECT_EQ(sizeof(Session), 2 * sizeof(void*));
  EXPECT_EQ(reinterpret_cast<char*>(&session.tempDatabase) - reinterpret_cast<char*>(&session), 8);
  EXPECT_EQ(session.tempDatabase, nullptr);
}

}  // namespace
