// libvqsaxreader.so registered with vqregsvr in a fresh stand-in root: exactly its
// class key, with the library as its in-process server and no program identifier;
// vqregsvr -u removes it again. And the component made by its class identifier.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "classlib/pcom/testing/registry_tree.h"
#include "classlib/reference.h"
#include "classlib/testing/library_environment.h"
#include "core/vq_com.h"
#include "platform/saxreader/ivq_sax.h"
#include "platform/win32/path_map.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"

namespace vqsax {
namespace {

// Googletest owns the environment once it is added. Initialising a namespace-scope constant with
// the call makes the registration happen before main runs.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

// Must spell the same identifier as CLSID_VQSaxXmlReader, since the tree is compared as text.
constexpr char16_t kClassKey[] = u"CLSID\\{99E9D00A-0900-4C92-9867-E0473715AB34}";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class SaxReaderRegistrationTest : public ::testing::Test {
 protected:
  int vqregsvr(std::vector<std::string> args) {
    // The library goes last, so an argument list of -u becomes "vqregsvr -u <library>" and an
    // empty list registers.
    args.push_back(library());
    const std::string out = m_root.path() + "/out.txt";
    const std::string err = m_root.path() + "/err.txt";
    vqwin::testing::HostChild child(vqwin::testing::program_folder() + "/vqregsvr", args, out, err);
    EXPECT_TRUE(child.started()) << child.spawn_error();
    int status = child.wait();
    // A non-zero status prints both captured streams, and it is also returned so that the caller's
    // ASSERT ends the test.
    EXPECT_EQ(status, 0) << readFile(out) << readFile(err);
    return status;
  }
  static std::string library() { return vqwin::testing::program_folder() + "/libvqsaxreader.so"; }

  vqwin::testing::TempRoot m_root;
};

TEST_F(SaxReaderRegistrationTest, RegistersItsClassWithoutProgramIdentifier) {
  ASSERT_EQ(vqregsvr({}), 0);
  const vq::pcom::testing::RegistryTree tree = vq::pcom::testing::classesRootTree();
  const std::u16string key = kClassKey;
  ASSERT_TRUE(tree.count(key + u"\\InprocServer32"));
  // The registered path is in Windows form, so the host path is converted before the comparison.
  EXPECT_EQ(tree.at(key + u"\\InprocServer32"), vqwin::windows_path(library()));
  for (const auto& [path, value] : tree) {
    // The shared parent key is the one path allowed outside the class key; a further class or a
    // program identifier at the root would fail here.
    if (path == u"CLSID") continue;
    EXPECT_TRUE(path.starts_with(key)) << std::string(path.begin(), path.end());
    EXPECT_FALSE(path.ends_with(u"\\ProgID"));
  }

  vq::Reference<IVQSaxXMLReader> reader;
  ASSERT_EQ(VQComCreateObject(&CLSID_VQSaxXmlReader, nullptr, &IID_IVQSaxXMLReader, reader.putVoid()), S_OK);
  vq::Reference<IVQSaxXMLReaderLexical> lexical;
  EXPECT_EQ(reader->QueryInterface(IID_IVQSaxXMLReaderLexical, lexical.putVoid()), S_OK);
  // Both references are dropped before the class is unregistered.
  reader = nullptr;
  lexical = nullptr;

  ASSERT_EQ(vqregsvr({"-u"}), 0);
  for (const auto& [path, value] : vq::pcom::testing::classesRootTree()) {
    EXPECT_FALSE(path.starts_with(key)) << std::string(path.begin(), path.end());
  }
}

}  // namespace
}  // namespace vqsax
