// The exclude and include lists over "efl.txt" and "ifl.txt" in a handler test root:
// reading up to the first empty line, pattern tests, the include expansion over a
// folder, the failure table, caching until close, and bad file contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/eventhook/exclude_file_list.h"
#include "backup/eventhook/include_file_list.h"
#include "backup/eventhook/sw_registry.h"
#include "backup/eventhook/testing/handler_root.h"
#include "classlib/result_exception.h"
#include "classlib/testing/library_environment.h"
#include "core/vq_registry.h"
#include "platform/win32/testing/temp_root.h"

namespace {

const ::testing::Environment* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);


std::string utf8(const vq::String& text) { return text.getBytes(u"UTF-8"); }

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The entries of a list text, sorted (a folder lists in no fixed order).
std::vector<std::string> sortedEntries(const std::string& text) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    entries.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

class ListFilesTest : public ::testing::Test {
 protected:
  ListFilesTest() {
    CExcludeFileList::release();
    CIncludeFileList::release();
  }
  ~ListFilesTest() override {
    CExcludeFileList::release();
    CIncludeFileList::release();
  }

  void writeExclude(const std::string& bytes) { writeFile(root_.dataFolder() + "/efl.txt", bytes); }
  void writeInclude(const std::string& bytes) { writeFile(root_.dataFolder() + "/ifl.txt", bytes); }

  vq::Reference<CExcludeFileList> exclude() {
    vq::Reference<CExcludeFileList> list = CExcludeFileList::getInstance();
    EXPECT_TRUE(list);
    return list;
  }
  vq::Reference<CIncludeFileList> include() {
    vq::Reference<CIncludeFileList> list = CIncludeFileList::getInstance();
    EXPECT_TRUE(list);
    return list;
  }

  sweh::testing::HandlerRoot root_;
};

TEST_F(ListFilesTest, WithoutFilesNothingIsExcludedOrIncluded) {
  EXPECT_FALSE(exclude()->exists());
  EXPECT_FALSE(exclude()->hasContent());
  EXPECT_FALSE(exclude()->matches(u"C:\\DATA\\A.DAT"));
  EXPECT_EQ(utf8(include()->expand()), "");
}

TEST_F(ListFilesTest, ContentIsEachLineWithASemicolonUpToTheFirstEmptyLine) {
  struct Case {
    std::string file;
    std::string content;
  };
  const Case cases[] = {
      {"a;b\r\nc\n", "a;b;c;"},
      {"a\rb\r\n\r\nc\n", "a;b;"},
      {"a\n\nb\n", "a;"},
      {"\na\n", ""},
      {" a ;;\n", " a ;;;"},
      {"a", "a;"},
      // A byte-order mark is content like any other character.
      {"\xEF\xBB\xBF" "a\n", "\xEF\xBB\xBF" "a;"},
      {std::string(10000, 'x') + "\ny\n", std::string(10000, 'x') + ";y;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 40));
    writeExclude(c.file);
    vq::Reference<CExcludeFileList> list = exclude();
    list->close();
    EXPECT_TRUE(list->exists());
    EXPECT_EQ(utf8(list->getContent()), c.content);
    EXPECT_EQ(list->hasContent(), !c.content.empty());
  }
}

TEST_F(ListFilesTest, ExcludePatternsMatchUpToTheFirstEmptyLine) {
  writeExclude("C:\\DATA\\*.TMP;;C:\\DATA\\X.DAT\n*.LOG\n\nC:\\DATA\\A.DAT\n");
  struct Case {
    const char16_t* name;
    bool excluded;
  };
  const Case cases[] = {
      {u"C:\\DATA\\B.TMP", true},
      {u"c:\\data\\b.tmp", true},
      {u"C:\\DATA\\X.DAT", true},
      // A relative pattern is taken inside the product's data folder.
      {u"C:\\KORDB\\DATA\\Q.LOG", true},
      {u"C:\\DATA\\Q.LOG", false},
      // After the empty line: not read.
      {u"C:\\DATA\\A.DAT", false},
      {u"C:\\DATA\\SUB\\B.TMP", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(vq::String(c.name)));
    EXPECT_EQ(exclude()->matches(vq::String(c.name)), c.excluded);
  }
}

TEST_F(ListFilesTest, AnExcludePatternThatCannotBeEvaluatedNamesTheFile) {
  writeExclude("C:\\DATA\\*.TMP;C:\\DATA\\[A\n");
  try {
    exclude()->matches(u"C:\\DATA\\A.DAT");
    FAIL() << "no exception";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(uint32_t(e.getResult()), 0x80004005u);
    EXPECT_EQ(utf8(e.getDescription()),
              "Regular expression parser error while matching file \"C:\\DATA\\A.DAT\" against exclude/include "
              "file list.");
  }
  // An earlier match ends the test before the bad pattern.
  EXPECT_TRUE(exclude()->matches(u"C:\\DATA\\A.TMP"));
}

TEST_F(ListFilesTest, IncludeExpandsPathsAndPlainFilesOfPatternFolders) {
  const std::string data = root_.root().drive_c() + "/DATA";
  std::filesystem::create_directories(data + "/SUB");
  for (const char* name : {"A.DAT", "B.DAT", "C.TXT", "SUB/D.DAT"}) writeFile(data + "/" + name, "x");
  std::filesystem::create_directories(data + "/E.DAT");
  writeInclude(";C:\\DATA\\*.DAT;C:\\DATA\\X.DAT;\nrelative.dat,C:\\NOWHERE\\*.DAT\n\nC:\\DATA\\Y.DAT\n");
  EXPECT_EQ(sortedEntries(utf8(include()->expand())),
            (std::vector<std::string>{R"("C:\DATA\A.DAT")", R"("C:\DATA\B.DAT")", R"("C:\DATA\X.DAT")"}));
}

TEST_F(ListFilesTest, AnIncludePatternThatCannotBeEvaluatedNamesTheCandidate) {
  const std::string data = root_.root().drive_c() + "/DATA";
  std::filesystem::create_directories(data);
  writeFile(data + "/A.DAT", "x");
  writeInclude("C:\\DATA\\[*\n");
  try {
    include()->expand();
    FAIL() << "no exception";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(uint32_t(e.getResult()), 0x80004005u);
    EXPECT_EQ(utf8(e.getDescription()),
              "Regular expression parser error while matching file \"C:\\DATA\\A.DAT\" against include file list.");
  }
}

TEST_F(ListFilesTest, ContentIsKeptUntilClose) {
  writeExclude("C:\\ONE\\*\n");
  EXPECT_EQ(utf8(exclude()->getContent()), "C:\\ONE\\*;");
  writeExclude("C:\\TWO\\*\n");
  EXPECT_EQ(utf8(exclude()->getContent()), "C:\\ONE\\*;");
  exclude()->close();
  EXPECT_EQ(utf8(exclude()->getContent()), "C:\\TWO\\*;");
}

TEST_F(ListFilesTest, EachListIsOneInstanceUntilReleased) {
  vq::Reference<CExcludeFileList> first = exclude();
  EXPECT_EQ(exclude().get(), first.get());
  CExcludeFileList::release();
  EXPECT_NE(exclude().get(), first.get());
  EXPECT_EQ(include().get(), include().get());
}

TEST_F(ListFilesTest, BadBytesNeverCrash) {
  using namespace std::string_literals;
  const std::string files[] = {
      "C:\\DATA\\A\0B.DAT;*\n"s,
      "\xC3(\xFF\xFE;C:\\DATA\\*\n"s,
      "\xEF\xBB\xBF" "C:\\DATA\\*.DAT\n"s,
      "\xC0\x80;\xED\xA0\x80\n"s,
      std::string(10000, '*') + "\n",
  };
  for (const std::string& file : files) {
    writeExclude(file);
    writeInclude(file);
    exclude()->close();
    include()->close();
    try {
      exclude()->matches(u"C:\\DATA\\A.DAT");
    } catch (const vq::Exception&) {
    }
    try {
      include()->expand();
    } catch (const vq::Exception&) {
    }
  }
}

// The failure table's settings cases, in a root without the bundles: code only.
class ListSettingsTest : public ::testing::Test {
 protected:
  ListSettingsTest() { CExcludeFileList::release(); }
  ~ListSettingsTest() override { CExcludeFileList::release(); }

  static void setText(const char16_t* key, const char16_t* name, const char16_t* text) {
    const std::u16string value(text);
    ASSERT_EQ(VQRegistrySetValue(VQ_REG_LOCAL_MACHINE_64, key, name, VQ_REG_TEXT, value.c_str(),
                                 uint32_t((value.size() + 1) * sizeof(char16_t))),
              0);
  }

  vqwin::testing::TempRoot root_;
};

TEST_F(ListSettingsTest, UnreadableOrEmptyFoldersRaiseTheirCodes) {
  struct Case {
    const char16_t* dataPath;     // null: missing
    const char16_t* installData;  // null: missing
    uint32_t code;
  };
  const Case cases[] = {
      {nullptr, u"C:\\KORDB", 0x80004005u},
      {u"", u"C:\\KORDB", 0x80070026u},
      {u"C:\\SW", nullptr, 0x80004005u},
      {u"C:\\SW", u"", 0x80070026u},
  };
  for (const Case& c : cases) {
    vqwin::testing::TempRoot fresh;
    CExcludeFileList::release();
    if (c.dataPath) setText(kInstallInfoKey, u"DataPath", c.dataPath);
    if (c.installData) setText(kServerInstallInfoKey, u"InstallData", c.installData);
    try {
      CExcludeFileList::getInstance()->exists();
      ADD_FAILURE() << "no exception";
    } catch (const vq::ResultException& e) {
      EXPECT_EQ(uint32_t(e.getResult()), c.code);
      EXPECT_EQ(e.getDescription().getLength(), 0);
    }
  }
}

TEST_F(ListSettingsTest, WithoutTheBundleAPatternErrorCarriesTheLibrarysText) {
  setText(kInstallInfoKey, u"DataPath", u"C:\\SW");
  setText(kServerInstallInfoKey, u"InstallData", u"C:\\KORDB");
  std::filesystem::create_directories(root_.drive_c() + "/SW");
  writeFile(root_.drive_c() + "/SW/efl.txt", "C:\\[A\n");
  try {
    CExcludeFileList::getInstance()->matches(u"C:\\A");
    FAIL() << "no exception";
  } catch (const vq::ResultException& e) {
    EXPECT_EQ(uint32_t(e.getResult()), 0x80004005u);
    EXPECT_GT(e.getDescription().getLength(), 0);
    EXPECT_EQ(utf8(e.getDescription()).find("Regular expression parser error"), std::string::npos);
  }
}

}  // namespace
