// The fixture component library of the component-module tests
// (libvqcl_pcom_fixture.so): a library built on vq::pcom::DllModule that exports the
// five entries of a component library and nothing else, with two classes:
//   - a string-map bundle (en_US) with a version-independent program identifier,
//     answering kGreetingKey and kFarewellKey;
//   - a plain vq::Object without one, which only a started class library can make
//     (it asks the class registry for its class).
// Built twice: libvqcl_pcom_fixture.so imports the shared class library,
// libvqcl_pcom_fixture_static.so carries its own hidden copy. Either starts the class
// library it uses when it is loaded and stops it when it goes
// (VQ_DLL_MODULE_EXPORTS). These are the names and texts the tests and the client
// program expect.
#pragma once

#include "platform/win32/win_types.h"

namespace vq::pcom::testing {

// {3C9E1F04-7A2B-4D8E-9F61-2B5C7D0E4A13}
inline constexpr CLSID CLSID_FixtureBundle = {
    0x3C9E1F04, 0x7A2B, 0x4D8E, {0x9F, 0x61, 0x2B, 0x5C, 0x7D, 0x0E, 0x4A, 0x13}};
inline constexpr char16_t kFixtureBundleClsidText[] = u"{3C9E1F04-7A2B-4D8E-9F61-2B5C7D0E4A13}";
inline constexpr char16_t kFixtureBundleProgID[] = u"Velqor.PcomFixture.StringBundle.1";
inline constexpr char16_t kFixtureBundleVip[] = u"Velqor.PcomFixture.StringBundle";
inline constexpr char16_t kFixtureBundleDescription[] = u"Velqor Services PcomFixture Resource Bundle - en_US";

// {A4D27B90-5E13-4C6F-8B0A-91E3F5C2D786}
inline constexpr CLSID CLSID_FixturePlain = {
    0xA4D27B90, 0x5E13, 0x4C6F, {0x8B, 0x0A, 0x91, 0xE3, 0xF5, 0xC2, 0xD7, 0x86}};
inline constexpr char16_t kFixturePlainClsidText[] = u"{A4D27B90-5E13-4C6F-8B0A-91E3F5C2D786}";
inline constexpr char16_t kFixturePlainProgID[] = u"Velqor.PcomFixture.Plain";

inline constexpr char16_t kGreetingKey[] = u"Greeting";
inline constexpr char16_t kGreetingText[] = u"Hello from the fixture component";
inline constexpr char16_t kFarewellKey[] = u"Farewell";
inline constexpr char16_t kFarewellText[] = u"Good-bye from the fixture component";

}  // namespace vq::pcom::testing
