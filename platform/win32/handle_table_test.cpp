#include "platform/win32/handle_table.h"

#include <gtest/gtest.h>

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
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(HandleTableTest, ObjectOutlivesItsHandleWhileInUse) {
  bool destroyed = false;
  HANDLE h = HandleTable::instance().insert(std::make_shared<Probe>(&destroyed));
  auto in_use = HandleTable::instance().get<Probe>(h);
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_FALSE(destroyed);
  in_use.reset();
  EXPECT_TRUE(destroyed);
}

TEST(HandleTableTest, InventedAndWrongKindHandlesAreInvalid) {
  HANDLE other = HandleTable::instance().insert(std::make_shared<Other>());
  for (HANDLE bad : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(3),
                     reinterpret_cast<HANDLE>(uintptr_t{1} << 40), reinterpret_cast<HANDLE>(0x7FFFFFF0), other}) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(HandleTable::instance().get<Probe>(bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(HandleTable::instance().get<KernelObject>(other)->wait(0), WAIT_FAILED);
  CloseHandle(other);
}

}  // namespace
}  // namespace vqwin
