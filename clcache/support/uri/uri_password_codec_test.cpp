// The password codec under the test key: the fixed vectors through both forms, the
// size limits of the light-string form, malformed texts, and the key setting (absent,
// valid, invalid and reported once without its digits).
#include "clcache/support/uri/uri_password_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "classlib/exception.h"
#include "classlib/str1.h"
#include "classlib/testing/library_environment.h"
#include "clcache/support/uri/db_uri.h"
#include "clcache/support/uri/testing/uri_key_fixture.h"
#include "core/vq_registry.h"

namespace {

// Registered during static initialisation, before any test runs; GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new vq::testing::LibraryEnvironment);

using uri_testing::UriKeyTest;

vq::Str1 light(const std::u16string& text) {
  vq::Str1 out;
  out.copy(text.data(), static_cast<int32_t>(text.size()));
  return out;
}

std::u16string textOf(const vq::Str1& s) { return std::u16string(s.getData(), static_cast<size_t>(s.getLength())); }
std::u16string textOf(const vq::String& s) { return std::u16string(s.getData(), static_cast<size_t>(s.getLength())); }

// Widens char by char, which is right only for ASCII. The epwd symbols are all ASCII, so the
// vectors can be kept as plain char literals.
std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST_F(UriKeyTest, FixedVectorsThroughBothFormsAndBack) {
  struct Case {
    std::u16string password;
    const char* epwd;
  };
  // The lengths follow from the padding. "secret" is 6 bytes plus 2 of padding: 8 bytes, 64 bits,
  // 13 symbols. "abcdefgh" already fills a block and still gets a whole block of padding: 16
  // bytes, 128 bits, 26 symbols. The accented vector is 2 characters but 3 UTF-8 bytes, so it is
  // padded by 5. The empty password gets no block at all.
  const Case cases[] = {
      {u"secret", "REHRURV7QTESK"},
      {u"abcdefg", "7EUZGFA7LT3H4"},
      {u"abcdefgh", "H33O637UF7BAUGCILBL4UQG6GQ"},
      {u"p\u00e9", "BVSTETROLB76E"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epwd);
    vq::Str1 out;
    ASSERT_EQ(EncryptUriPassword(out, light(c.password)), 0);
    EXPECT_EQ(textOf(out), wide(c.epwd));
    EXPECT_EQ(textOf(EncryptUriPasswordText(vq::String(c.password.c_str()))), wide(c.epwd));
    vq::Str1 back;
    ASSERT_EQ(DecryptUriPassword(back, light(wide(c.epwd))), 0);
    EXPECT_EQ(textOf(back), c.password);
    EXPECT_EQ(textOf(DecryptUriPasswordText(vq::String(wide(c.epwd).c_str()))), c.password);
  }
}

TEST_F(UriKeyTest, LightFormStopsAt256SymbolsWhileTheTextFormHasNoLimit) {
  vq::Str1 out;
  // 159 bytes are padded to 160, which is 1280 bits and exactly 256 symbols, the longest text this
  // form gives.
  ASSERT_EQ(EncryptUriPassword(out, light(std::u16string(159, u'x'))), 0);
  EXPECT_EQ(out.getLength(), 256);
  vq::Str1 back;
  ASSERT_EQ(DecryptUriPassword(back, out), 0);
  EXPECT_EQ(textOf(back), std::u16string(159, u'x'));

  // One byte more makes a full block of padding necessary: 168 bytes, 1344 bits, 269 symbols.
  // `out` still holds the 256 symbols of the call above, so the emptiness check shows that a
  // failing call clears it.
  EXPECT_EQ(EncryptUriPassword(out, light(std::u16string(160, u'x'))), static_cast<HRESULT>(0x80004009));
  EXPECT_TRUE(out.isEmpty());
  const vq::String long160 = EncryptUriPasswordText(vq::String(std::u16string(160, u'x').c_str()));
  EXPECT_EQ(long160.getLength(), 269);
  EXPECT_EQ(textOf(DecryptUriPasswordText(long160)), std::u16string(160, u'x'));
  // The light decoder reads at most 256 symbols.
  EXPECT_LT(DecryptUriPassword(back, light(textOf(long160))), 0);
  // More UTF-8 bytes than the conversion area holds.
  EXPECT_EQ(EncryptUriPassword(out, light(std::u16string(300, u'x'))), static_cast<HRESULT>(0x80004009));
}

TEST_F(UriKeyTest, MalformedTextsFail) {
  // Ciphertext whose last decrypted byte is 9: encrypt such a block by hand.
  const vq::crypto::BlowFish* cipher = UriPasswordCipher();
  // An assertion rather than an expectation, because the next lines call through the pointer.
  ASSERT_NE(cipher, nullptr);
  // The last byte of the decrypted text is taken as the pad length, and 9 is the smallest value
  // above the limit of 8.
  uint8_t block[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 9};
  cipher->encrypt(block, block, 8);
  std::u16string symbols;
  {
    // A small base 32 writer: each byte enters at the low end and the oldest 5 bits leave first.
    // Bits already written drop off the top of the 32-bit value, which does no harm.
    uint32_t bits = 0;
    int pending = 0;
    for (uint8_t b : block) {
      bits = bits << 8 | b;
      pending += 8;
      while (pending >= 5) symbols += kUriPasswordAlphabet[(bits >> (pending -= 5)) & 31];
    }
    // 64 bits give 12 symbols and leave 4 bits over; shifted left by 1 they form the 13th symbol,
    // with a zero as its lowest bit.
    symbols += kUriPasswordAlphabet[(bits << (5 - pending)) & 31];
  }
  // In order: 12 symbols, which hold only 7 whole bytes; the block with pad length 9; lower-case
  // letters, which are outside the alphabet; the digit 1, also outside it; and a single symbol,
  // too short for even one byte.
  const std::u16string bad[] = {u"REHRURV7QTES", symbols, u"rehrurv7qtesk", u"REHRURV7QTES1", u"A"};
  for (const std::u16string& text : bad) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    vq::Str1 out;
    EXPECT_EQ(DecryptUriPassword(out, light(text)), static_cast<HRESULT>(0x80004005));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_THROW(DecryptUriPasswordText(vq::String(text.c_str())), vq::Exception);
  }
  // The light form reads every symbol; the other one reads only the bytes that the
  // symbol count promises, so a trailing symbol beyond them is not looked at.
  vq::Str1 out;
  // Fourteen symbols still hold 8 whole bytes, so it is the accented symbol and not the length
  // that makes this call fail.
  EXPECT_EQ(DecryptUriPassword(out, light(u"REHRURV7QTESK\u00e9")), static_cast<HRESULT>(0x80004005));
}

TEST_F(UriKeyTest, AbsentSettingUsesTheBuiltInKeyAndInvalidOneDisablesTheCodecReportedOnce) {
  ASSERT_EQ(VQRegistryDeleteValue(VQ_REG_LOCAL_MACHINE, u"Software\\Velqor Software\\Database URIs\\Settings",
                                  u"PasswordKey"),
            0);
  // The cipher is kept after the first load, so deleting the setting has no effect until the
  // loaded key is forgotten.
  ForgetUriPasswordKeyForTesting();
  vq::Str1 out;
  ASSERT_EQ(EncryptUriPassword(out, light(u"secret")), 0);
  // Another text than the test key's vector shows that another key is in use. The length stays 13
  // because it depends on the padding only.
  EXPECT_NE(textOf(out), u"REHRURV7QTESK");
  EXPECT_EQ(out.getLength(), 13);
  EXPECT_TRUE(uri_testing::g_recorded.empty());

  const std::u16string digits110 = uri_testing::testKeyText().substr(0, 110);
  uri_testing::setKeySetting(digits110);
  DBURI::CUri1* uri = nullptr;
  // A plain password in the URI needs the codec at parse time, so the parse itself fails and gives
  // no object.
  EXPECT_EQ(DbUriParse("tvrn://s/d?pwd=secret", nullptr, &uri), static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(uri, nullptr);
  EXPECT_EQ(EncryptUriPassword(out, light(u"x")), static_cast<HRESULT>(0x80004005));
  EXPECT_THROW(EncryptUriPasswordText(vq::String(u"x")), vq::Exception);
  // Three calls have failed by now, but the setting was loaded once and so reported once.
  ASSERT_EQ(uri_testing::g_recorded.size(), 1u);
  const std::string& report = uri_testing::g_recorded[0];
  EXPECT_NE(report.find("URI password key setting is invalid (length 110)"), std::string::npos);
  EXPECT_EQ(report.find("0001020304"), std::string::npos);
  // A URI made without the codec still answers part 11 as a decryption error.
  uri_testing::setKeySetting(uri_testing::testKeyText());
  ASSERT_EQ(DbUriParse("tvrn://s/d?pwd=secret", nullptr, &uri), 0);
  // The right length with wrong characters, so this setting gets past the length check and fails
  // at the digits.
  uri_testing::setKeySetting(std::u16string(112, u'G'));
  char16_t buffer[32];
  int32_t count = 32;
  ASSERT_EQ(DbUriGetPartW(uri, 11, buffer, &count), 0);
  EXPECT_EQ(std::u16string(buffer), u"DECRYPTION_ERROR");
  DbUriRelease(uri);
  // The second bad setting caused a load of its own, hence one more report.
  EXPECT_EQ(uri_testing::g_recorded.size(), 2u);
}

}  // namespace
