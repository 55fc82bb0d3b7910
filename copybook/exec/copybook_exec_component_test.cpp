// libw64copybookexec100.so as a component: registered with vqregsvr it writes exactly
// its row's keys ("Velqor.CopybookExec" leads through CurVer to the class) and -u
// removes them; made by program identifier it answers the unknown interface and
// ICopybookExecutor only; aggregated it counts on the outer object; and Execute runs
// through it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "classlib/pcom/class_factory_interface.h"
#include "classlib/pcom/testing/counting_outer.h"
#include "classlib/pcom/testing/registry_tree.h"
#include "classlib/reference.h"
#include "classlib/testing/library_environment.h"
#include "copybook/exec/copybook_executor.h"
#include "copybook/testing/exec_fixture.h"
#include "core/vq_com.h"
#include "platform/win32/library.h"
#include "platform/win32/testing/child_process.h"

namespace copybook::testing {
namespace {

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// The text form of CLSID_CopybookExec, written out by hand here and in the next constant; all
// three have to change together.
constexpr char16_t kClassKey[] = u"CLSID\\{E4C0E3F5-A205-44D8-9B46-6B4A2AB238D7}";
constexpr char16_t kClassText[] = u"{E4C0E3F5-A205-44D8-9B46-6B4A2AB238D7}";
// {0C2D7F0B-77C1-4E55-9F5A-3C1A2B4D5E6F}: an interface the executor does not have.
constexpr IID kOtherIID = {0x0C2D7F0B, 0x77C1, 0x4E55, {0x9F, 0x5A, 0x3C, 0x1A, 0x2B, 0x4D, 0x5E, 0x6F}};

std::string library() { return vqwin::testing::program_folder() + "/libw64copybookexec100.so"; }

class ComponentTest : public ExecFixture {
 protected:
  // Kept loaded to the end, as hosts do: the run's process-wide singletons live in
  // the library, and the core unloads it when it shuts down.
  static void SetUpTestSuite() { ASSERT_NE(LoadLibraryW(vqwin::windows_path(library()).c_str()), nullptr); }

  // Takes the options by value and appends the library path, so {"-u"} runs as "vqregsvr -u
  // <library>". A failed ASSERT here ends this helper only, and the calling test goes on.
  void vqregsvr(std::vector<std::string> args) {
    args.push_back(library());
    // The tool's output goes to files under the fixture's root and is read back to explain an exit
    // code other than 0.
    const std::string out = m_root.root().path() + "/out.txt";
    const std::string err = m_root.root().path() + "/err.txt";
    vqwin::testing::HostChild child(vqwin::testing::program_folder() + "/vqregsvr", args, out, err);
    ASSERT_TRUE(child.started()) << child.spawn_error();
    EXPECT_EQ(child.wait(), 0) << readHostFile(out) << readHostFile(err);
  }
};

// Compares snapshots of the class registry taken around the registration, so entries that were
// there beforehand do not disturb the result.
TEST_F(ComponentTest, RegistrationWritesExactlyTheRowsKeys) {
  const vq::pcom::testing::RegistryTree before = vq::pcom::testing::classesRootTree();
  vqregsvr({});
  vq::pcom::testing::RegistryTree added;
  for (const auto& [path, value] : vq::pcom::testing::classesRootTree()) {
    // Keeps new paths only. An expected key that existed before the run is therefore missing from
    // `added` and fails the check below.
    if (!before.count(path)) added[path] = value;
  }
  const std::u16string key = kClassKey;
  const vq::pcom::testing::RegistryTree expected = {
      {u"Velqor.CopybookExec", u"Velqor Services CopybookExec DLL 1.0"},
      {u"Velqor.CopybookExec\\CLSID", kClassText},
      {u"Velqor.CopybookExec\\CurVer", u"Velqor.CopybookExec.1"},
      {u"Velqor.CopybookExec.1", u"Velqor Services CopybookExec DLL 1.0"},
      {u"Velqor.CopybookExec.1\\CLSID", kClassText},
      {key, u"Velqor.CopybookExec.1"},
      {key + u"\\InprocServer32", vqwin::windows_path(library())},
      {key + u"\\ProgID", u"Velqor.CopybookExec.1"},
      {key + u"\\VersionIndependentProgID", u"Velqor.CopybookExec"},
  };
  // Unexpected keys are reported one by one without stopping, so a single run shows them all.
  for (const auto& [path, value] : added) {
    if (!expected.count(path)) {
      ADD_FAILURE() << "unexpected key " << utf8(vq::String(path.c_str())) << " = " << utf8(vq::String(value.c_str()));
    }
  }
  for (const auto& [path, value] : expected) {
    // Has to be an ASSERT: at() on the next line would throw for a missing path.
    ASSERT_TRUE(added.count(path)) << utf8(vq::String(path.c_str()));
    EXPECT_EQ(added.at(path), value) << utf8(vq::String(path.c_str()));
  }
  CLSID clsid{};
  // Resolves the identifier without a version, so the registered keys are proved to work in a
  // lookup and not just to be present.
  ASSERT_EQ(VQComClassIDFromProgID(u"Velqor.CopybookExec", &clsid), S_OK);
  EXPECT_EQ(std::memcmp(&clsid, &CLSID_CopybookExec, sizeof clsid), 0);

  vqregsvr({"-u"});
  // Comparing the whole tree catches both keys left behind and keys removed that were not the
  // component's.
  EXPECT_EQ(vq::pcom::testing::classesRootTree(), before);
}

TEST_F(ComponentTest, MadeByProgramIdentifierItRunsAndAnswersItsInterfaces) {
  vqregsvr({});
  vq::Reference<ICopybookExecutor> executor;
  ASSERT_EQ(VQComCreateObjectByProgID(u"Velqor.CopybookExec", nullptr, &IID_ICopybookExecutor, executor.putVoid()),
            S_OK);
  // Starts at -1, so the 0 checked below must have been written by Execute.
  int32_t status = -1;
  char sentinel = 0;
  // Points at a local character: success must leave the pointer as it was, so there is no message
  // to free.
  char* message = &sentinel;
  const std::string path = samplePath("main_table.xml");
  EXPECT_EQ(executor->Execute(m_fake.session(), m_fake.database(), path.c_str(), &status, &message), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(message, &sentinel);
  EXPECT_EQ(m_fake.callTable(), golden("main_table.calls"));

  vq::Reference<IVQUnknown> unknown;
  EXPECT_EQ(executor->QueryInterface(IID_IVQUnknown, unknown.putVoid()), S_OK);
  vq::Reference<ICopybookExecutor> again;
  // Going to the unknown interface and back must give the same pointer that creation returned.
  EXPECT_EQ(unknown->QueryInterface(IID_ICopybookExecutor, again.putVoid()), S_OK);
  EXPECT_EQ(again.get(), executor.get());
  // Preset to a non-null value, so that null afterwards shows the failed query cleared it.
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(executor->QueryInterface(kOtherIID, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);

  void* none = reinterpret_cast<void*>(0x1);
  // The same refusal at creation: an object that cannot answer the requested interface is not
  // handed out.
  EXPECT_EQ(VQComCreateObject(&CLSID_CopybookExec, nullptr, &kOtherIID, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ComponentTest, AggregatedItCountsOnTheOuterObject) {
  vqregsvr({});
  vq::pcom::testing::CountingOuter outer;
  IVQUnknown* inner = nullptr;
  // Aggregation requires the unknown interface to be asked for here: what comes back is the inner
  // object's own unknown, which the outer side uses to control its lifetime.
  ASSERT_EQ(VQComCreateObject(&CLSID_CopybookExec, &outer, &IID_IVQUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  ASSERT_NE(inner, nullptr);
  // Still 1: the inner object takes no reference on the outer one, since that would form a cycle
  // in which neither count reaches zero.
  EXPECT_EQ(outer.count, 1u);
  ICopybookExecutor* executor = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_ICopybookExecutor, reinterpret_cast<void**>(&executor)), S_OK);
  EXPECT_EQ(outer.count, 2u) << "the interface counts through the outer object";
  EXPECT_EQ(inner->AddRef(), 2u) << "the inner count follows the non-delegating unknown";
  EXPECT_EQ(executor->AddRef(), 3u);
  EXPECT_EQ(outer.count, 3u);
  // The interface's own QueryInterface answers with the outer object's identity.
  IVQUnknown* identity = nullptr;
  // This query raises the outer count from 3 to 4; the three releases below bring it back to 1.
  EXPECT_EQ(executor->QueryInterface(IID_IVQUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IVQUnknown*>(&outer));
  identity->Release();
  executor->Release();
  executor->Release();
  EXPECT_EQ(outer.count, 1u);
  // The inner count stood at 2 after the AddRef above, untouched by the calls through `executor`.
  // It must reach 0 while `outer`, a local object, is still alive.
  EXPECT_EQ(inner->Release(), 1u);
  EXPECT_EQ(inner->Release(), 0u);
}

}  // namespace
}  // namespace copybook::testing
