// A small bundle library for the string-bundle tests (libvqcl_i18n_fixture_bundles.so).
// It serves two message-set classes built on vq::i18n::StringMapBundle through a
// hand-written DllGetClassObject: an English one, and a Japanese one whose parent is
// the English bundle of the same set, found through StringBundle::getBundle with the
// locale en_US (so a test that registers the Japanese class registers the English
// one too). The library registers nothing: each test writes the program identifiers
// it wants into its own stand-in registry. Thread-safe.
#pragma once

#include "platform/win32/win_types.h"

namespace vq::i18n::testing {

// The set the classes serve texts of: program identifiers
// "Velqor.I18nFixture.StringBundle.<locale text>".
inline constexpr char16_t kFixtureSet[] = u"I18nFixture";

// {7D3C1A20-5E4B-4C61-9A0F-2B1C3D4E5F60}
inline constexpr CLSID CLSID_FixtureEnglish = {
    0x7D3C1A20, 0x5E4B, 0x4C61, {0x9A, 0x0F, 0x2B, 0x1C, 0x3D, 0x4E, 0x5F, 0x60}};
// {7D3C1A21-5E4B-4C61-9A0F-2B1C3D4E5F60}
inline constexpr CLSID CLSID_FixtureJapanese = {
    0x7D3C1A21, 0x5E4B, 0x4C61, {0x9A, 0x0F, 0x2B, 0x1C, 0x3D, 0x4E, 0x5F, 0x60}};

// The English texts.
inline constexpr char16_t kHelloKey[] = u"STR_HELLO";
inline constexpr char16_t kHelloEnglish[] = u"Hello";
inline constexpr char16_t kByeKey[] = u"STR_BYE";
inline constexpr char16_t kByeEnglish[] = u"Goodbye";
inline constexpr char16_t kEnglishOnlyKey[] = u"STR_ENGLISH_ONLY";
inline constexpr char16_t kEnglishOnlyText[] = u"Only in English";
// Empty in the Japanese set, so its text comes from the parent.
inline constexpr char16_t kBlankKey[] = u"STR_BLANK_IN_JAPANESE";
inline constexpr char16_t kBlankEnglish[] = u"Blank in Japanese";

// The Japanese texts (besides the empty one above).
inline constexpr char16_t kHelloJapanese[] = u"\u3053\u3093\u306B\u3061\u306F";
inline constexpr char16_t kByeJapanese[] = u"\u3055\u3088\u3046\u306A\u3089";
inline constexpr char16_t kJapaneseOnlyKey[] = u"STR_JAPANESE_ONLY";
inline constexpr char16_t kJapaneseOnlyText[] = u"\u65E5\u672C\u8A9E\u306E\u307F";

}  // namespace vq::i18n::testing
