// The backup state and error flag, the module's single instances of the state and the
// on/off lock and their release, and the opens counter's scope guard, on one thread.
#include "backup/eventhook/state_mgr.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "backup/eventhook/on_off_lock.h"
#include "backup/eventhook/opens_counter.h"
#include "classlib/testing/library_environment.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

class CStateMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { CStateMgr::release(); }
  void TearDown() override { CStateMgr::release(); }
};

TEST_F(CStateMgrTest, StartsOffWithoutErrorAndKeepsWhatIsSet) {
  vq::Reference<CStateMgr> mgr = CStateMgr::getInstance();
  ASSERT_TRUE(mgr);
  EXPECT_EQ(mgr->getState(), BackupState::kOff);
  EXPECT_EQ(mgr->getErrorFlag(), 0);
  mgr->setState(BackupState::kRecovery);
  mgr->setErrorFlag(1);
  EXPECT_EQ(mgr->getState(), BackupState::kRecovery);
  EXPECT_EQ(mgr->getErrorFlag(), 1);
  // A state outside the named ones is kept as it is, for STATUS to report.
  mgr->setState(static_cast<BackupState>(-7));
  EXPECT_EQ(static_cast<int32_t>(mgr->getState()), -7);
}

TEST_F(CStateMgrTest, TheErrorFlagIsReadAsItsLow16Bits) {
  vq::Reference<CStateMgr> mgr = CStateMgr::getInstance();
  mgr->setErrorFlag(0x12340001);
  EXPECT_EQ(mgr->getErrorFlag(), 1);
  mgr->setErrorFlag(-1);
  EXPECT_EQ(mgr->getErrorFlag(), 0xFFFF);
}

TEST_F(CStateMgrTest, ReleaseGivesAFreshInstanceAndLeavesHeldOnesAlive) {
  vq::Reference<CStateMgr> first = CStateMgr::getInstance();
  EXPECT_EQ(CStateMgr::getInstance(), first);
  first->setState(BackupState::kOn);
  first->setErrorFlag(1);

  CStateMgr::release();
  vq::Reference<CStateMgr> next = CStateMgr::getInstance();
  ASSERT_TRUE(next);
  EXPECT_NE(next, first);
  EXPECT_EQ(next->getState(), BackupState::kOff);
  EXPECT_EQ(next->getErrorFlag(), 0);
  // The reference held across the release still reaches its own instance.
  EXPECT_EQ(first->getState(), BackupState::kOn);
}

class OnOffLockTest : public ::testing::Test {
 protected:
  void SetUp() override { destroyOnOffLock(); }
  void TearDown() override { destroyOnOffLock(); }
};

TEST_F(OnOffLockTest, IsOneLockUntilDestroyedAndAHeldOneOutlivesTheDestruction) {
  vq::Reference<LockOnOffImpl> first = getOnOffLock();
  ASSERT_TRUE(first);
  EXPECT_EQ(getOnOffLock(), first);
  {
    OnOffLockHold hold;
    destroyOnOffLock();
    // The command's hold keeps the lock it took; the next command gets a new one.
    EXPECT_NE(getOnOffLock(), first);
  }
  EXPECT_TRUE(first->tryAcquire());
  first->release();
}

TEST(OpenInProgressTest, CountsForItsScopeAlsoWhenAnExceptionLeavesIt) {
  ASSERT_EQ(opensInProgress(), 0);
  {
    OpenInProgress outer;
    EXPECT_EQ(opensInProgress(), 1);
    try {
      OpenInProgress inner;
      EXPECT_EQ(opensInProgress(), 2);
      throw std::runtime_error("open failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(opensInProgress(), 1);
  }
  EXPECT_EQ(opensInProgress(), 0);
}

}  // namespace
