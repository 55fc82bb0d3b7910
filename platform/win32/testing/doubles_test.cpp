// The doubles of the network layer and the NetWare client: loaded by path, they answer
// as their scripts say; by name, nothing finds them.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/path_map.h"
#include "platform/win32/testing/temp_root.h"
#include "platform/win32/utf.h"
#include "platform/win32/windows.h"

namespace {

using GetUniversalName = uint32_t (*)(const char*, uint32_t, void*, uint32_t*);
using GetConnection = uint32_t (*)(const char*, char*, uint32_t*);
using CallsInit = uint32_t (*)(void*, void*);
using ParsePath = uint32_t (*)(const char*, char*, uint32_t*, char*, char*);

// The path comes from the running test program, so the working directory does not matter. readlink
// writes no terminating NUL: the zeroed array and the one byte held back supply it.
std::string doubles_folder() {
  char self[PATH_MAX] = {};
  EXPECT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  return std::filesystem::path(self).parent_path().string() + "/doubles";
}

HMODULE load(const std::string& file) {
  return LoadLibraryW(vqwin::windows_path(doubles_folder() + "/" + file).c_str());
}

class DoublesTest : public ::testing::Test {
 protected:
  // Call this before the double's first answer, since a double reads its script once and keeps it.
  // The temporary stream closes at the end of the statement, so the text is on disk when the
  // double opens the file.
  void script(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(root_.path() + "/doubles");
    std::ofstream(root_.path() + "/doubles/" + name + ".ini") << text;
  }
  vqwin::testing::TempRoot root_;
};

TEST_F(DoublesTest, NothingFindsThemByName) {
  for (const char16_t* name : {u"mpr.dll", u"CLNWIN32.DLL", u"CALWIN32.DLL"}) {
    EXPECT_EQ(LoadLibraryW(name), nullptr) << vqwin::to_utf8_replacing(name);
  }
}

TEST_F(DoublesTest, TheNetworkLayerAsksForRoomAndIsBusyBeforeItNames) {
  // Lines are taken in order for each entry separately, so the WNetGetConnectionA line waits
  // untouched while the five lines above it are used.
  script("mpr",
         "WNetGetUniversalNameA 234 40\n"
         "WNetGetUniversalNameA 1723\nWNetGetUniversalNameA 1723\nWNetGetUniversalNameA 1723\n"
         "WNetGetUniversalNameA 0 \\\\SRV1\\DATA\\DB\n"
         "WNetGetConnectionA 0 \\\\SRV1\\DATA\n");
  HMODULE mpr = load("libmpr.so");
  ASSERT_NE(mpr, nullptr);
  auto universal = reinterpret_cast<GetUniversalName>(GetProcAddress(mpr, "WNetGetUniversalNameA"));
  auto connection = reinterpret_cast<GetConnection>(GetProcAddress(mpr, "WNetGetConnectionA"));
  ASSERT_NE(universal, nullptr);
  ASSERT_NE(connection, nullptr);
  alignas(8) char buffer[1000];
  uint32_t size = 8;
  EXPECT_EQ(universal("M:\\DB", 1, buffer, &size), 234u);
  // The 40 comes from the script, not from the length of a name.
  EXPECT_EQ(size, 40u) << "the room it asks for";
  // The answer above left 40 in size. The name needs 23 bytes here: an 8-byte pointer, 14
  // characters and the NUL.
  size = sizeof buffer;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(universal("M:\\DB", 1, buffer, &size), 1723u);
  ASSERT_EQ(universal("M:\\DB", 1, buffer, &size), 0u);
  // The buffer begins with a pointer to the text stored right behind it, hence its alignment.
  EXPECT_STREQ(*reinterpret_cast<char**>(buffer), "\\\\SRV1\\DATA\\DB");
  // Sixth call against five scripted lines.
  EXPECT_EQ(universal("M:\\DB", 1, buffer, &size), 2250u) << "the script is used up";

  char remote[100];
  uint32_t length = sizeof remote;
  ASSERT_EQ(connection("M:", remote, &length), 0u);
  EXPECT_STREQ(remote, "\\\\SRV1\\DATA");
  FreeLibrary(mpr);
}

TEST_F(DoublesTest, TheNetWareClientParsesAsScripted) {
  // Results must be decimal, as a line whose result does not parse whole is skipped.
  script("CALWIN32", "NWCallsInit 0\nNWParsePath 0 SRV1 VOL1 \\DB\\X\nNWParsePath 35076\n");
  ASSERT_NE(load("libCLNWIN32.so"), nullptr);
  HMODULE client = load("libCALWIN32.so");
  ASSERT_NE(client, nullptr);
  auto init = reinterpret_cast<CallsInit>(GetProcAddress(client, "NWCallsInit"));
  auto parse = reinterpret_cast<ParsePath>(GetProcAddress(client, "NWParsePath"));
  ASSERT_NE(init, nullptr);
  ASSERT_NE(parse, nullptr);
  EXPECT_EQ(init(nullptr, nullptr), 0u);
  // These are the sizes, NUL included, to which the double cuts the scripted parts.
  char server[48], volume[17], path[256];
  uint32_t handle = 0;
  ASSERT_EQ(parse("SRV1/VOL1:\\DB\\X", server, &handle, volume, path), 0u);
  EXPECT_STREQ(server, "SRV1");
  EXPECT_STREQ(volume, "VOL1");
  EXPECT_STREQ(path, "\\DB\\X");
  // The double checks the path only for null, so the answer depends on the script alone.
  EXPECT_EQ(parse("X", server, &handle, volume, path), 35076u);
  EXPECT_EQ(parse("X", server, &handle, volume, path), 0x8801u);
}

}  // namespace
