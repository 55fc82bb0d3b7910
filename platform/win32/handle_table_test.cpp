/*
 * Checks the handle table through insert, get and CloseHandle: the form of handle values, shared
 * ownership, refusal of bad handles, and the pseudo-handles. Probe reports its destruction through
 * a flag owned by the test, which tells dropping a handle apart from freeing its object. The last
 * error is preset to a marker where a test must see whether a call set it or left it alone. The
 * table is shared by the whole process, so each test closes what it inserted.
 */
#include "platform/win32/handle_table.h"

#include <gtest/gtest.h>

#include "platform/win32/process.h"
#include "platform/win32/threads.h"

namespace vqwin {
namespace {

struct Probe : KernelObject {
  explicit Probe(bool* destroyed) : destroyed(destroyed) {}
  ~Probe() override { *destroyed = true; }
  bool* destroyed;
};
struct Other : KernelObject {};

TEST(HandleTableTest, HandlesAreSmallMultiplesOfFourAndCloseOnce) {
  bool destroyed = false;
  HANDLE h = HandleTable::instance().insert(std::make_shared<Probe>(&destroyed));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 4, 0u);
  EXPECT_NE(HandleTable::instance().get<Probe>(h), nullptr);

  SetLastError(0xdeadbeef);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
  EXPECT_TRUE(destroyed);
  // The slot stays empty until a later insert reuses it, so this close finds no object.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(HandleTableTest, ObjectOutlivesItsHandleWhileInUse) {
  bool destroyed = false;
  HANDLE h = HandleTable::instance().insert(std::make_shared<Probe>(&destroyed));
  // This is a second reference beside the table's, so the object lives on until the reset below.
  auto in_use = HandleTable::instance().get<Probe>(h);
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_FALSE(destroyed);
  in_use.reset();
  EXPECT_TRUE(destroyed);
}

TEST(HandleTableTest, InventedAndWrongKindHandlesAreInvalid) {
  HANDLE other = HandleTable::instance().insert(std::make_shared<Other>());
  // Null, -1 and 3 are zero or no multiple of 4. The last two are multiples, but 2^40 / 4 = 2^38
  // and 0x7FFFFFF0 / 4 = 0x1FFFFFFC exceed the table's limit of 2^24 slots.
  const HANDLE invented[] = {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(3),
                             reinterpret_cast<HANDLE>(uintptr_t{1} << 40), reinterpret_cast<HANDLE>(0x7FFFFFF0)};
  for (HANDLE bad : invented) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(HandleTable::instance().get<Probe>(bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  SetLastError(0xdeadbeef);
  // This handle is open; the cast from Other to Probe is what yields null.
  EXPECT_EQ(HandleTable::instance().get<Probe>(other), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // INVALID_HANDLE_VALUE is also the current process's pseudo-handle: see below.
  for (HANDLE bad : invented) {
    if (bad == INVALID_HANDLE_VALUE) continue;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CloseHandle(bad)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // Other does not override wait, so the base class answers.
  EXPECT_EQ(HandleTable::instance().get<KernelObject>(other)->wait(0), WAIT_FAILED);
  CloseHandle(other);
}

TEST(HandleTableTest, ClosingAPseudoHandleSucceedsAndDoesNothing) {
  bool destroyed = false;
  HANDLE open = HandleTable::instance().insert(std::make_shared<Probe>(&destroyed));
  ASSERT_EQ(GetCurrentProcess(), reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)));
  ASSERT_EQ(GetCurrentThread(), reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)));
  for (HANDLE pseudo : {GetCurrentProcess(), GetCurrentThread()}) {
    for (int round = 0; round < 2; ++round) {  // it stays valid: a second close succeeds too
      SetLastError(0xdeadbeef);
      EXPECT_TRUE(CloseHandle(pseudo)) << pseudo;
      EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    }
  }
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // The table was not touched.
  EXPECT_FALSE(destroyed);
  EXPECT_NE(HandleTable::instance().get<Probe>(open), nullptr);
  EXPECT_TRUE(CloseHandle(open));
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace vqwin
