// The three bundle libraries registered with vqregsvr in a fresh stand-in root: the
// classes root then holds exactly the keys of their ten classes, each naming its
// library's absolute path as in-process server, and a program identifier resolves to
// its class; vqregsvr -u removes every key again, leaving what was there before.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundles/common/testing/bundle_classes.h"
#include "bundles/common/testing/bundle_libraries.h"
#include "classlib/pcom/testing/registry_tree.h"
#include "core/vq_com.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/child_process.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"

namespace vq::bundles::testing {
namespace {

using pcom::testing::classesRootTree;
using pcom::testing::RegistryTree;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The keys of the classes of `library`, or of all three libraries ("").
RegistryTree expectedKeys(const std::string& library = "") {
  RegistryTree keys;
  for (const ExpectedClass& c : expectedClasses()) {
    if (!library.empty() && library != c.library) continue;
    const std::u16string classKey = u"CLSID\\" + std::u16string(c.clsid);
    keys[c.progID()] = c.description();
    keys[c.progID() + u"\\CLSID"] = c.clsid;
    keys[classKey] = c.progID();
    keys[classKey + u"\\ProgID"] = c.progID();
    keys[classKey + u"\\InprocServer32"] = libraryWindowsPath(c.library);
  }
  return keys;
}

void setDefault(const std::u16string& key, const std::u16string& value) {
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_CLASSES_ROOT, key.c_str(), u"", VQ_REG_TEXT, value.c_str(),
                               static_cast<uint32_t>((value.size() + 1) * sizeof(char16_t))),
            0);
}

class BundleRegistrationTest : public ::testing::Test {
 protected:
  // vqregsvr [option] on the library; its exit status, with its output on failure.
  int vqregsvr(const std::vector<std::string>& options, const std::string& library) {
    std::vector<std::string> args = options;
    args.push_back(libraryHostPath(library));
    const std::string out = m_root.path() + "/out.txt";
    const std::string err = m_root.path() + "/err.txt";
    vqwin::testing::HostChild child(vqwin::testing::program_folder() + "/vqregsvr", args, out, err);
    EXPECT_TRUE(child.started()) << child.spawn_error();
    int status = child.wait();
    EXPECT_EQ(status, 0) << readFile(out) << readFile(err);
    return status;
  }

  vqwin::testing::TempRoot m_root;
};

TEST_F(BundleRegistrationTest, RegistersExactlyTheClassesAndUnregistersThemAll) {
  // A class of another library, which neither run may touch.
  setDefault(u"Velqor.Other", u"Another class");
  setDefault(u"Velqor.Other\\CLSID", u"{01234567-89AB-CDEF-0123-456789ABCDEF}");
  setDefault(u"CLSID\\{01234567-89AB-CDEF-0123-456789ABCDEF}", u"Velqor.Other");
  const RegistryTree before = classesRootTree();

  for (const std::string& library : bundleLibraryNames()) ASSERT_EQ(vqregsvr({}, library), 0);
  RegistryTree expected = before;
  expected.merge(expectedKeys());
  EXPECT_EQ(classesRootTree(), expected);

  CLSID clsid{};
  ASSERT_EQ(VQComClassIDFromProgID(u"Velqor.VlBackupEHMsg.StringBundle.ja_JP", &clsid), 0);
  char16_t text[VQ_GUID_BUFFER_SIZE] = {};
  ASSERT_GE(VQComStringFromGUID(&clsid, text, VQ_GUID_BUFFER_SIZE), 0);
  EXPECT_EQ(std::u16string(text), u"{D9504BC6-495F-42E8-958F-AF9EEE897769}");
  EXPECT_EQ(classesRootTree()[u"CLSID\\{D9504BC6-495F-42E8-958F-AF9EEE897769}\\InprocServer32"],
            libraryWindowsPath("libw64swehrb.so"));

  // Registering again changes nothing.
  ASSERT_EQ(vqregsvr({}, "libw64swehrb.so"), 0);
  EXPECT_EQ(classesRootTree(), expected);

  for (const std::string& library : bundleLibraryNames()) ASSERT_EQ(vqregsvr({"-u"}, library), 0);
  EXPECT_EQ(classesRootTree(), before);
  EXPECT_LT(VQComClassIDFromProgID(u"Velqor.VlBackupEHMsg.StringBundle.ja_JP", &clsid), 0);
}

// Each library registers its own classes only.
TEST_F(BundleRegistrationTest, EachLibraryRegistersItsOwnClasses) {
  for (const std::string& library : bundleLibraryNames()) {
    vqwin::testing::TempRoot root;
    ASSERT_EQ(vqregsvr({}, library), 0);
    RegistryTree expected = expectedKeys(library);
    expected[u"CLSID"] = u"<none>";  // made on the way to the class keys
    EXPECT_EQ(classesRootTree(), expected) << library;
  }
}

}  // namespace
}  // namespace vq::bundles::testing
