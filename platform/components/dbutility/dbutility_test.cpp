// "Velqor.DBUtility" created by program identifier through the core, as the record-access
// library creates it: the location texts, the parts, the short buffer, and its absence
// when nothing registered it.
#include <gtest/gtest.h>

#include <string>

#include "core/vq_com.h"
#include "platform/components/dbutility/dbutility.h"
#include "platform/components/testing/component_registration.h"
#include "platform/win32/testing/temp_root.h"

namespace velqor::dbutility {
namespace {

// Gives each test an empty builder made by way of the registered component. The utility is
// released as soon as it has made the builder, so the tests also show that a builder outlives its
// maker.
class DbUtilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(components::testing::registerDbUtility(), S_OK);
    IDbUtility* utility = nullptr;
    ASSERT_EQ(VQComCreateObjectByProgID(kProgId, nullptr, &IID_IDbUtility, reinterpret_cast<void**>(&utility)), 0);
    ASSERT_EQ(utility->CreateUriBuilder(&builder_), S_OK);
    utility->Release();
  }
  void TearDown() override {
    // TearDown runs even when an ASSERT in SetUp has failed, and builder_ may then still be null.
    if (builder_) builder_->Release();
  }

  std::string text() {
    char buffer[512];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(builder_->GetText(buffer, &length), S_OK);
    // The reported length counts the terminator, hence the 1.
    EXPECT_EQ(length, std::string(buffer).size() + 1);
    return buffer;
  }

  // A member, so it is constructed before SetUp and destroyed after TearDown: it spans both the
  // registration and the builder's release.
  vqwin::testing::TempRoot root_;
  IDbUriBuilder* builder_ = nullptr;
};

TEST_F(DbUtilityTest, BuildsTheLocationOfAFile) {
  ASSERT_EQ(builder_->SetPart(kUriPartHost, u"srv"), S_OK);
  ASSERT_EQ(builder_->SetPart(kUriPartDatabase, u"<SYSTEM>"), S_OK);
  ASSERT_EQ(builder_->SetPart(kUriPartFile, u"C:\\x.dat"), S_OK);
  ASSERT_EQ(builder_->SetPart(kUriPartPrompt, u"no"), S_OK);
  // The first query part takes ? and the second &, while the colon and backslash of the file name
  // become %3A and %5C.
  EXPECT_EQ(text(), "tvrn://srv/%3CSYSTEM%3E?file=C%3A%5Cx.dat&prompt=no");
  // Set last, yet it appears ahead of the host: the order of the calls does not shape the text.
  ASSERT_EQ(builder_->SetPart(kUriPartUser, u"u"), S_OK);
  ASSERT_EQ(builder_->SetPart(kUriPartPassword, u"canary-secret"), S_OK);
  EXPECT_EQ(text(), "tvrn://u@srv/%3CSYSTEM%3E?file=C%3A%5Cx.dat&prompt=no") << "never the password";
}

TEST_F(DbUtilityTest, EscapesUtf8AndRefusesOtherParts) {
  ASSERT_EQ(builder_->SetScheme(u"TVRN"), S_OK);
  ASSERT_EQ(builder_->SetPart(kUriPartDatabase, u"Donn\u00e9es a~b"), S_OK);
  // U+00E9 is the two UTF-8 bytes C3 A9, escaped one by one. With no host set, nothing stands
  // between "//" and "/", which gives three slashes.
  EXPECT_EQ(text(), "TVRN:///Donn%C3%A9es%20a~b");
  // The numbers lie before, between and after the known parts: 9 falls between 8 and 10, and 17 is
  // one past the last.
  for (int32_t part : {0, 1, 5, 9, 12, 17}) EXPECT_EQ(builder_->SetPart(part, u"x"), E_INVALIDARG) << part;
  // A high surrogate followed by the terminator instead of its low half, which has no valid UTF-8
  // form.
  const char16_t lone[] = {0xD800, 0};
  EXPECT_EQ(builder_->SetPart(kUriPartFile, lone), E_INVALIDARG);
  EXPECT_EQ(builder_->SetScheme(u""), E_INVALIDARG);
  EXPECT_EQ(text(), "TVRN:///Donn%C3%A9es%20a~b") << "refusals change nothing";
}

TEST_F(DbUtilityTest, AShortBufferGetsTheLengthNeeded) {
  ASSERT_EQ(builder_->SetPart(kUriPartHost, u"srv"), S_OK);
  char buffer[8] = "xxxxxxx";
  uint32_t length = sizeof buffer;
  EXPECT_EQ(builder_->GetText(buffer, &length), VQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, std::string("tvrn://srv/").size() + 1);
  // The length pointer is checked first; a null buffer with a valid length pointer would be told
  // the size instead.
  EXPECT_EQ(builder_->GetText(nullptr, nullptr), E_POINTER);
}

TEST(DbUtilityAbsentTest, UnregisteredItCannotBeCreated) {
  vqwin::testing::TempRoot root;
  // Starts out non-null, so the last check proves that the failed creation cleared it.
  void* utility = reinterpret_cast<void*>(uintptr_t{1});
  EXPECT_LT(VQComCreateObjectByProgID(kProgId, nullptr, &IID_IDbUtility, &utility), 0);
  EXPECT_EQ(utility, nullptr);
}

}  // namespace
}  // namespace velqor::dbutility
