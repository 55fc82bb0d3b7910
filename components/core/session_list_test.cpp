/*
 * Checks the session list through a fake driver: lookup by name, the error for an unknown name,
 * opening, the order of names and of freeing, and the trace of a failed lookup. Sessions are made
 * without an owner and join the driver's list on creation, so the tests reach them through
 * driver_. An observer records the names of sessions as they are freed, since the sessions
 * themselves cannot be asked afterwards.
 */
#include "components/core/session_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/core/db_errors.h"
#include "components/core/session.h"
#include "components/core/testing/fake_driver.h"
#include "components/core/testing/package_environment.h"
#include "components/core/testing/trace_folder.h"
#include "components/core/trace.h"
#include "platform/vcl/classes/string_list.h"
#include "platform/vcl/db/db_errors.h"
#include "platform/vcl/rtl/exceptions.h"

namespace vl {
namespace {

using testing::TFakeSession;

// Keeps the session names of the sessions that go.
class Observer : public vcl::TComponent {
 public:
  using inherited = vcl::TComponent;
  std::vector<std::string> gone;

 protected:
  void Notification(vcl::TComponent* component, vcl::TOperation operation) override {
    inherited::Notification(component, operation);
    // Null for components that are not sessions, which are then left out of the record.
    auto* session = dynamic_cast<TVlAbsSession*>(component);
    if (operation == vcl::opRemove && session != nullptr) gone.push_back(session->SessionName());
  }
};

class SessionListTest : public ::testing::Test {
 protected:
  TFakeSession* Named(const char* session_name) {
    TFakeSession* session = vcl::New<TFakeSession>(nullptr);
    session->SetSessionName(session_name);
    return session;
  }
  testing::FakeDriver driver_;
};

TEST_F(SessionListTest, FindsByNameWithoutRegardToCaseAndTheDefaultForNoName) {
  TFakeSession* first = Named("Session1_1");
  Named("Session1_2");
  TVlAbsSessionList* list = driver_.Sessions();
  EXPECT_EQ(list->FindSession("session1_1"), first);
  // "Session1" begins both names, so a null result shows that whole names are compared.
  EXPECT_EQ(list->FindSession("Session1"), nullptr);
  TVlAbsSession* fallback = list->FindSession("");
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->SessionName(), "FakeDefault");
  EXPECT_EQ(list->FindSession(""), fallback);
  EXPECT_EQ(list->GetSessionByName("SESSION1_1"), first);
  EXPECT_EQ(list->List("Session1_1"), first);
}

TEST_F(SessionListTest, AnUnknownNameRaisesThePlatformsError) {
  try {
    driver_.Sessions()->GetSessionByName("NOPE");
    FAIL() << "no error";
  } catch (const EVlDatabaseError&) {
    FAIL() << "a package error";
  } catch (const vcl::EDatabaseError& error) {
    EXPECT_EQ(error.Message(), u"Invalid session name NOPE");
  }
}

TEST_F(SessionListTest, OpenSessionMakesNamesAndActivates) {
  TVlAbsSessionList* list = driver_.Sessions();
  TVlAbsSession* made = list->OpenSession("NEW");
  EXPECT_EQ(made->SessionName(), "NEW");
  EXPECT_TRUE(made->Active());
  EXPECT_EQ(made->Owner(), nullptr);
  // The other case finds the same session, and the count of 1 shows that no second one was made.
  EXPECT_EQ(list->OpenSession("new"), made);
  EXPECT_EQ(list->Count(), 1);
}

TEST_F(SessionListTest, NamesInListOrderAndCloseAllFreesTheLastFirst) {
  Named("A");
  // Out of alphabetical order on purpose: A, C, B tells list order from sorted order, and freeing
  // must then give B, C, A.
  Named("C");
  Named("B");
  TVlAbsSessionList* list = driver_.Sessions();
  vcl::TStringList* names = vcl::New<vcl::TStringList>();
  // Must be gone afterwards, which shows that the list is cleared and not added to.
  names->Add(u"old");
  list->GetSessionNames(names);
  EXPECT_EQ(names->Text(), u"A\r\nC\r\nB\r\n");
  vcl::Free(names);
  Observer* observer = vcl::New<Observer>(nullptr);
  // Asks each session to tell the observer when it is freed, because without an owner in common
  // the observer would not hear of it.
  for (int32_t i = 0; i < list->Count(); ++i) list->Sessions(i)->FreeNotification(observer);
  list->CloseAll();
  EXPECT_EQ(observer->gone, (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(list->Count(), 0);
  vcl::Free(observer);
}

TEST_F(SessionListTest, TheOpenPathIsTraced) {
  testing::TraceFolder folder;
  Named("A");
  SetDiagnose1590_Open(true);
  // The inner element closes when FindSession returns null, the outer one when the error leaves
  // GetSessionByName, so both end tags appear in spite of the error.
  EXPECT_THROW(driver_.Sessions()->GetSessionByName("NOPE"), vcl::EDatabaseError);
  SetDiagnose1590_Open(false);
  EXPECT_NE(folder.Text().find("<diag type=\"1590_open\" meth=\"TVlAbsSessionList.GetSessionByName\">\r\n"
                               "<diag type=\"1590_open\" meth=\"TVlAbsSessionList.FindSession\">\r\n"
                               "</diag>\r\n</diag>\r\n"),
            std::string::npos)
      << folder.Text();
}

}  // namespace
}  // namespace vl
