// "Velqor.VQCSP" created by program identifier, called as the client cache calls it:
// derive, create a cipher, encipher and decipher an owner name in place.
#include "platform/components/vqcsp/vqcsp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/vq_com.h"
#include "platform/components/testing/component_registration.h"
#include "platform/win32/testing/temp_root.h"

namespace velqor::vqcsp {
namespace {

// Registers the library and creates the provider by program identifier for each test, so the tests
// also pass through the registration and the class table. The root is a member, so it exists
// before SetUp and outlives TearDown.
class VqcspTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(components::testing::registerVqcsp(), S_OK);
    ASSERT_EQ(VQComCreateObjectByProgID(kProgId, nullptr, &IID_IVqcspProvider, reinterpret_cast<void**>(&provider_)),
              0);
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, and then the pointer may still be null.
    if (provider_) provider_->Release();
  }

  // Derives a key and makes a cipher from it; the caller must release the cipher. Failures are
  // only expectations here, because ASSERT macros need a function returning void, so callers check
  // for null.
  IVqcspCipher* cipherOf(const std::vector<uint8_t>& key) {
    IVqcspKey* keyObject = nullptr;
    EXPECT_EQ(provider_->GetKeyObject(&keyObject), S_OK);
    uint8_t work[1024] = {};
    EXPECT_EQ(keyObject->Derive(128, work, key.data(), uint32_t(key.size())), S_OK);
    keyObject->Release();
    IVqcspCipher* cipher = nullptr;
    EXPECT_EQ(provider_->CreateCipher(0, work, 16, &cipher), S_OK);
    return cipher;
  }

  vqwin::testing::TempRoot root_;
  IVqcspProvider* provider_ = nullptr;
};

TEST_F(VqcspTest, DerivesTheKey) {
  IVqcspKey* keyObject = nullptr;
  ASSERT_EQ(provider_->GetKeyObject(&keyObject), S_OK);
  uint8_t work[1024];
  // The filler makes a write past the 16 derived bytes visible at work[16].
  std::memset(work, 0xEE, sizeof work);
  const uint8_t key[] = {0x4B, 0x31};
  ASSERT_EQ(keyObject->Derive(128, work, key, 2), S_OK);
  // Fixed bytes catch a change of salt, digest or bit count encoding, which enciphering and
  // deciphering with the same changed key would not reveal.
  const std::vector<uint8_t> expected = {0xC1, 0xEB, 0xEF, 0x6D, 0xBA, 0xA9, 0xCD, 0x17,
                                         0x6B, 0x76, 0x1C, 0x3D, 0x9A, 0x57, 0xFD, 0x4E};
  EXPECT_EQ(std::vector<uint8_t>(work, work + 16), expected);
  EXPECT_EQ(work[16], 0xEE) << "only the 16 bytes";
  EXPECT_EQ(keyObject->Derive(128, work, key, 0), E_INVALIDARG);
  EXPECT_EQ(keyObject->Reserved3(), E_NOTIMPL);
  keyObject->Release();
}

TEST_F(VqcspTest, EnciphersAndDeciphersAnOwnerNameInPlace) {
  IVqcspCipher* cipher = cipherOf({0x4B, 0x31});
  ASSERT_NE(cipher, nullptr);
  // Nine letters and 15 spaces make 24 bytes, one and a half AES blocks, so the test also covers a
  // length that is no multiple of 16.
  std::vector<uint8_t> name(24, ' ');
  std::memcpy(name.data(), "OWNERNAME", 9);
  const std::vector<uint8_t> plain = name;
  ASSERT_EQ(cipher->Encipher(kModeEncipher, name.data(), uint32_t(name.size())), S_OK);
  const std::vector<uint8_t> expected = {0x5F, 0x52, 0xF9, 0x5D, 0x89, 0xF4, 0x2C, 0x4A, 0x6E, 0x9C, 0xCF, 0x4E,
                                         0x9F, 0xE5, 0x4C, 0x67, 0xC4, 0x5F, 0x13, 0xB2, 0x2C, 0x06, 0xE2, 0x86};
  EXPECT_EQ(name, expected);
  ASSERT_EQ(cipher->Decipher(kModeDecipher, name.data(), uint32_t(name.size())), S_OK);
  EXPECT_EQ(name, plain);
  // Mode 7 belongs to neither direction. The next call gives Decipher the other direction's mode,
  // which is refused although the operation beneath is the same.
  EXPECT_EQ(cipher->Encipher(7, name.data(), uint32_t(name.size())), HRESULT(0x80070057));
  EXPECT_EQ(cipher->Decipher(kModeEncipher, name.data(), uint32_t(name.size())), HRESULT(0x80070057));
  EXPECT_EQ(name, plain) << "a refused mode changes nothing";
  cipher->Release();
}

TEST_F(VqcspTest, RefusesWhatItCannotServe) {
  EXPECT_EQ(provider_->Reserved3(), E_NOTIMPL);
  EXPECT_EQ(provider_->Reserved4(), E_NOTIMPL);
  EXPECT_EQ(provider_->Reserved5(), E_NOTIMPL);
  const uint8_t key[16] = {};
  // A non-null start value, never dereferenced, so that finding null afterwards proves the refused
  // call cleared it.
  IVqcspCipher* cipher = reinterpret_cast<IVqcspCipher*>(uintptr_t{1});
  EXPECT_EQ(provider_->CreateCipher(0, key, 15, &cipher), E_INVALIDARG);
  EXPECT_EQ(cipher, nullptr);
  // The key is valid this time, so only the non-zero first argument can cause the refusal.
  EXPECT_EQ(provider_->CreateCipher(1, key, 16, &cipher), E_INVALIDARG);
  EXPECT_EQ(provider_->GetKeyObject(nullptr), E_POINTER);
}

}  // namespace
}  // namespace velqor::vqcsp
