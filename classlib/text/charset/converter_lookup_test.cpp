// Finding converters by name: the built-in names and aliases in any letter case, code
// pages by number, the default encoding (KORDB_ENCODING), unknown names, and the
// outside codec component with its adapters, served by the fixture component
// registered in the test's stand-in registry.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "classlib/class.h"
#include "classlib/exceptions.h"
#include "classlib/reference.h"
#include "classlib/result_exception.h"
#include "classlib/text/charset/btc_ascii.h"
#include "classlib/text/charset/btc_com.h"
#include "classlib/text/charset/charset_exceptions.h"
#include "classlib/text/charset/ctb_ascii.h"
#include "classlib/text/charset/ctb_com.h"
#include "classlib/text/charset/testing/charset_environment.h"
#include "classlib/text/charset/testing/fixture_codec.h"
#include "classlib/text/charset/utf_test_driver.h"
#include "core/vq_com.h"
#include "core/vq_registry.h"
#include "platform/win32/path_map.h"

namespace vq::text::charset {
namespace {

using testing::Bytes;
using testing::convertOnce;
using testing::decodeWhole;
using testing::encodeWhole;

// Registered during static initialisation, so the environment is set up before the first test
// runs.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new testing::CharsetEnvironment);

// The conversion to a string makes the comparisons look at the text and not at the pointers.
std::u16string nameOf(const CharToByteConverter* c) { return c->getCharacterEncoding(); }
std::u16string nameOf(const ByteToCharConverter* c) { return c->getCharacterEncoding(); }

// Both directions of `name`: the canonical names they report, and that they are new
// objects for the caller's first reference.
void expectResolves(const char16_t* name, const std::u16string& canonical) {
  CharToByteConverter* encoder = CharToByteConverter::getConverter(name);
  ByteToCharConverter* decoder = ByteToCharConverter::getConverter(name);
  ASSERT_NE(encoder, nullptr);
  ASSERT_NE(decoder, nullptr);
  // The count has to be read before a Reference takes the object, since that raises it.
  EXPECT_EQ(encoder->getRefCount(), 0);
  Reference<CharToByteConverter> heldEncoder(encoder);
  Reference<ByteToCharConverter> heldDecoder(decoder);
  EXPECT_EQ(nameOf(encoder), canonical) << std::string(name, name + std::char_traits<char16_t>::length(name));
  EXPECT_EQ(nameOf(decoder), canonical);
}

TEST(ConverterLookupTest, NamesAliasesAndCodePagesInAnyCase) {
  struct Case {
    const char16_t* name;
    const char16_t* canonical;
  };
  const Case cases[] = {
      {u"windows-1252", u"CP1252"}, {u"1252", u"CP1252"},       {u"cp1252", u"CP1252"},
      {u"CP1252", u"CP1252"},       {u"utf8", u"UTF-8"},        {u"Utf_8", u"UTF-8"},
      {u"65001", u"UTF-8"},         {u"A7", u"AMP-7"},          {u"amp-7", u"AMP-7"},
      {u"CP65001", u"UTF-8"},       {u"cp65001", u"UTF-8"},
      {u"20127", u"ASCII"},         {u"us-ascii", u"ASCII"},    {u"Default", u"ASCII"},
      {u"ISO_646.IRV:1991", u"ASCII"}, {u"437", u"CP437"},      {u"ibm-437", u"CP437"},
      {u"cspc8codepage437", u"CP437"}, {u"latin1", u"ISO8859_1"}, {u"iso-8859-1", u"ISO8859_1"},
      {u"28591", u"ISO8859_1"},     {u"819", u"ISO8859_1"},     {u"utf-16le", u"UTF-16LE"},
      {u"UTF-16BE", u"UTF-16BE"},   {u"utf-32le", u"UTF-32LE"}, {u"Utf-32Be", u"UTF-32BE"},
  };
  // Each row runs in both directions, so an alias that reached only an encoder or only a decoder
  // would fail.
  for (const Case& c : cases) expectResolves(c.name, c.canonical);
}

TEST(ConverterLookupTest, TheRegisteredClassIsMade) {
  Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(u"us"));
  Reference<ByteToCharConverter> decoder(ByteToCharConverter::getConverter(u"US"));
  // typeid of the dereferenced pointer gives the dynamic type, so this sees the concrete class
  // behind the base-class pointer.
  EXPECT_EQ(typeid(*encoder), typeid(CTBASCII));
  EXPECT_EQ(typeid(*decoder), typeid(BTCASCII));
  EXPECT_EQ(std::u16string(encoder->getClass()->getName()), u"vq::text::charset::CTBASCII");
}

// Passes only when both directions throw UnknownEncodingException. A converter that comes back
// reaches ADD_FAILURE, and an exception of another type leaves the function and fails the test.
void expectUnknown(const std::u16string& name) {
  for (int direction = 0; direction < 2; ++direction) {
    try {
      if (direction == 0) {
        Reference<CharToByteConverter> c(CharToByteConverter::getConverter(name.c_str()));
      } else {
        Reference<ByteToCharConverter> c(ByteToCharConverter::getConverter(name.c_str()));
      }
      ADD_FAILURE() << "resolved an unknown name";
    } catch (const UnknownEncodingException& e) {
      // The description must be the caller's spelling, not the upper-cased key used for the
      // search.
      EXPECT_EQ(std::u16string(e.getDescription().getData()), name);
      EXPECT_EQ(e.getResult(), static_cast<HRESULT>(0x8BB34103));
    }
  }
}

// Known by code page only, or not at all; folding is ASCII only, so a dotless i never
// becomes I whatever the locale, and names the core refuses as program identifiers
// just do not resolve.
TEST(ConverterLookupTest, UnknownNamesThrowWithTheNameAsGiven) {
  expectUnknown(u"windows-1250");
  expectUnknown(u"CP932");
  expectUnknown(u"1250");
  expectUnknown(u"KOI8-R");
  expectUnknown(u"");
  expectUnknown(u"\u0131bm437");
  expectUnknown(u"utf 8");
  expectUnknown(u"bad:name\\with/odd*chars");
  expectUnknown(std::u16string(4000, u'x'));
}

// Restores KORDB_ENCODING after each test, because the environment belongs to the whole process
// and would otherwise change later tests.
class DefaultEncodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* present = getenv("KORDB_ENCODING");
    // Unset and empty are different settings with different results, so a flag records whether the
    // variable existed. The value is copied, as a later setenv may invalidate the pointer from
    // getenv.
    had_ = present != nullptr;
    if (had_) saved_ = present;
  }
  void TearDown() override {
    if (had_) setenv("KORDB_ENCODING", saved_.c_str(), 1);
    else unsetenv("KORDB_ENCODING");
  }
  static void setEncoding(const char* value) {
    if (value) setenv("KORDB_ENCODING", value, 1);
    else unsetenv("KORDB_ENCODING");
  }

 private:
  bool had_ = false;
  std::string saved_;
};

TEST_F(DefaultEncodingTest, NullNameGivesTheDefaultEncoding) {
  struct Case {
    const char* setting;
    const char16_t* canonical;
  };
  // Unset: the platform's UTF-8; empty, unknown or a name of no converter: ASCII.
  const Case cases[] = {{nullptr, u"UTF-8"},     {"cp1252", u"CP1252"}, {"437", u"CP437"},
                        {"", u"ASCII"},          {"no-such-encoding", u"ASCII"},
                        {"windows-1250", u"ASCII"}};
  for (const Case& c : cases) {
    // The setting changes between lookups in one process, so a default remembered from the first
    // lookup would fail the second case.
    setEncoding(c.setting);
    expectResolves(nullptr, c.canonical);
  }
}

// --- The outside codec component ---------------------------------------------------

std::string testFolder() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length; a
  // failure (-1) gives an empty path.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  std::string path(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

std::string fixturePath() { return testFolder() + "/libvqcl_fixture_codec.so"; }

std::u16string textOf(const GUID& guid) {
  char16_t text[VQ_GUID_BUFFER_SIZE] = {};
  VQComStringFromGUID(&guid, text, VQ_GUID_BUFFER_SIZE);
  return text;
}

// The empty value name addresses the key's default value. The size is in bytes and counts the
// terminating zero: a text of 10 units is passed as 22. A failed ASSERT leaves only this helper,
// and the caller carries on.
void putDefault(const std::u16string& path, const std::u16string& value) {
  ASSERT_EQ(VQRegistrySetValue(VQ_REG_CLASSES_ROOT, path.c_str(), u"", VQ_REG_TEXT, value.c_str(),
                               static_cast<uint32_t>((value.size() + 1) * 2)),
            0);
}

// Registers two fixture components the way an outside codec is found:
// "Velqor.CharCodec.<name>\CLSID" gives the class id, and that id's InprocServer32 key gives the
// library. Converters made in a test body are destroyed before TearDown, which can therefore
// demand that no component is left.
class CodecComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test loads the library itself to reach its counter of living components. Loading the
    // same file again in this process shares that instance, so the counter also covers the
    // components that the lookup creates.
    library_ = dlopen(fixturePath().c_str(), RTLD_NOW);
    ASSERT_NE(library_, nullptr) << dlerror();
    alive_ = reinterpret_cast<testing::FixtureCodecAliveFunction>(dlsym(library_, "fixture_codec_alive"));
    ASSERT_NE(alive_, nullptr);
    const std::u16string server = vqwin::windows_path(fixturePath());
    for (const GUID* clsid : {&testing::CLSID_FixtureCodec, &testing::CLSID_FixtureBrokenCodec}) {
      putDefault(u"CLSID\\" + textOf(*clsid) + u"\\InprocServer32", server);
    }
    registerName(u"X-FIXTURE", testing::CLSID_FixtureCodec);
    registerName(u"X-BROKEN", testing::CLSID_FixtureBrokenCodec);
  }
  void TearDown() override {
    // TearDown also runs after a SetUp that failed part-way, when the function may not have been
    // found.
    if (alive_) {
      EXPECT_EQ(alive_(), 0) << "a component outlived its converter";
    }
    // The last two names are registered by a single test; for the others the deletion finds
    // nothing and its result is ignored. The CLSID subkey goes before its parent.
    for (const char16_t* name : {u"X-FIXTURE", u"X-BROKEN", u"CP1250", u"1252"}) {
      VQRegistryDeleteKey(VQ_REG_CLASSES_ROOT, (std::u16string(u"Velqor.CharCodec.") + name + u"\\CLSID").c_str());
      VQRegistryDeleteKey(VQ_REG_CLASSES_ROOT, (std::u16string(u"Velqor.CharCodec.") + name).c_str());
    }
    // Unloading comes last, since alive_ points into the library.
    if (library_) dlclose(library_);
  }
  void registerName(const std::u16string& name, const GUID& clsid) {
    putDefault(u"Velqor.CharCodec." + name + u"\\CLSID", textOf(clsid));
  }

  void* library_ = nullptr;
  testing::FixtureCodecAliveFunction alive_ = nullptr;
};

TEST_F(CodecComponentTest, AdapterTakesNameAndSizesFromTheComponent) {
  Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(u"X-FIXTURE"));
  Reference<ByteToCharConverter> decoder(ByteToCharConverter::getConverter(u"X-FIXTURE"));
  EXPECT_EQ(typeid(*encoder), typeid(CTBCom));
  EXPECT_EQ(typeid(*decoder), typeid(BTCCom));
  // One component for each converter: the encoder and the decoder do not share one.
  EXPECT_EQ(alive_(), 2);
  EXPECT_EQ(nameOf(encoder.get()), u"X-FIXTURE");
  EXPECT_EQ(nameOf(decoder.get()), u"X-FIXTURE");
  EXPECT_EQ(encoder->getMaxBytesPerChar(), 4);
  EXPECT_EQ(encoder->getMaxCharsPerByte(), 1);
  EXPECT_EQ(decoder->getMaxBytesPerChar(), 4);
}

TEST_F(CodecComponentTest, RoundTripThroughTheComponent) {
  Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(u"X-FIXTURE"));
  Reference<ByteToCharConverter> decoder(ByteToCharConverter::getConverter(u"X-FIXTURE"));
  const std::u16string text = u"A\u00E9\U0001F600z";
  // The fixture writes 'A' and 'z' as themselves and the others as FF with the code point in three
  // bytes, high byte first: U+00E9 is FF 00 00 E9 and U+1F600 is FF 01 F6 00.
  const Bytes bytes = {'A', 0xFF, 0x00, 0x00, 0xE9, 0xFF, 0x01, 0xF6, 0x00, 'z'};
  EXPECT_EQ(encodeWhole(*encoder, text), bytes);
  // Only three bytes of room: the pair waits whole for the next call.
  EXPECT_EQ(encodeWhole(*encoder, text, 4), bytes);
  // The text has five units, and a cut after three falls between the halves of the pair, D83D and
  // DE00. The encoder has to keep the first half from one call to the next.
  EXPECT_EQ(testing::encodeInTwoCalls(*encoder, text, 3), bytes);
  EXPECT_EQ(decodeWhole(*decoder, bytes), text);
  EXPECT_EQ(decodeWhole(*decoder, bytes, 2), text);  // a pair needs two units of room
  // A four-byte form cut at every point waits for its rest instead of turning into
  // substitutions.
  for (int32_t split = 0; split <= static_cast<int32_t>(bytes.size()); ++split) {
    EXPECT_EQ(testing::decodeInTwoCalls(*decoder, bytes, split), text) << split;
  }
}

TEST_F(CodecComponentTest, WhatTheComponentCannotDoTakesTheSubstitution) {
  Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(u"X-FIXTURE"));
  Reference<ByteToCharConverter> decoder(ByteToCharConverter::getConverter(u"X-FIXTURE"));
  // U+E000 fails in the component, U+FFFF gives no bytes.
  EXPECT_EQ(encodeWhole(*encoder, u"a\uE000\uFFFFb"), (Bytes{'a', '?', '?', 'b'}));
  // Undecodable byte, a value beyond U+10FFFF.
  EXPECT_EQ(decodeWhole(*decoder, Bytes{'a', 0x80, 0xFF, 0x11, 0x00, 0x00, 'b'}), u"a\uFFFD\uFFFDb");
  const uint8_t sub[3] = {'<', '?', '>'};
  encoder->setSubstitutionBytes(sub, 3);
  EXPECT_EQ(encodeWhole(*encoder, u"\uE000"), (Bytes{'<', '?', '>'}));
  // A substitution is written when the room equals its length.
  EXPECT_EQ(encodeWhole(*encoder, u"\uE000\uE000", 3), (Bytes{'<', '?', '>', '<', '?', '>'}));
  const char16_t two[2] = {u'[', u']'};
  decoder->setSubstitutionChars(two, 2);
  // Two bad bytes need four units in all, but each call has room for two, exactly one
  // substitution.
  EXPECT_EQ(decodeWhole(*decoder, Bytes{0x80, 0x81}, 2), u"[][]");
  // The length must be refused before the array is read, as it holds just two units.
  EXPECT_THROW(decoder->setSubstitutionChars(two, 4), RangeErrorException);

  encoder->setSubstitutionMode(false);
  decoder->setSubstitutionMode(false);
  // With substitution off, 'a' is still converted and counted. Both indices end at 1, so the input
  // index names the unit that failed.
  auto encoded = convertOnce(*encoder, std::vector<char16_t>{u'a', 0xE000});
  EXPECT_EQ(encoded.result, static_cast<HRESULT>(0x8BB34102));
  EXPECT_EQ(encoded.inputIndex, 1);
  EXPECT_EQ(encoded.outputIndex, 1);
  auto decoded = convertOnce(*decoder, Bytes{'a', 0x80});
  EXPECT_EQ(decoded.result, static_cast<HRESULT>(0x8BB34102));
  EXPECT_EQ(decoded.inputIndex, 1);
  EXPECT_EQ(decoded.outputIndex, 1);
}

TEST_F(CodecComponentTest, SurrogatesAreCheckedAroundTheComponent) {
  Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(u"X-FIXTURE"));
  Reference<ByteToCharConverter> decoder(ByteToCharConverter::getConverter(u"X-FIXTURE"));
  struct Case {
    std::vector<char16_t> text;
    const char16_t* message;
    int32_t inputIndex;
  };
  const Case cases[] = {
      {{u'a', 0xDC00}, u"trailing surrogate without leading", 1},
      {{u'a', 0xD800, u'b'}, u"leading surrogate without trailing", 2},
  };
  for (const Case& c : cases) {
    // A failed case may leave a leading surrogate waiting, which would spoil the next case.
    encoder->reset();
    auto thrown = convertOnce(*encoder, c.text);
    EXPECT_EQ(thrown.result, static_cast<HRESULT>(0x8BB34101));
    EXPECT_EQ(thrown.description, c.message);
    EXPECT_EQ(thrown.inputIndex, c.inputIndex);
  }
  encoder->reset();
  const char16_t high = 0xD83D;
  uint8_t out[4];
  int32_t in = 0;
  int32_t o = 0;
  encoder->convert(&high, in, 1, out, o, 4);
  // A lone leading surrogate is taken without an error, since its partner may come in the next
  // call. Only flush, which ends the text, can tell that it is missing, and reset forgets it.
  EXPECT_EQ(in, 1);
  EXPECT_THROW(encoder->flush(out, o, 4), InvalidCharacterException);
  encoder->reset();
  EXPECT_EQ(encoder->flush(out, o, 4), 0);

  // The form FF 00 D8 00 decodes to U+D800, which is no character. The input index stays at 1, the
  // start of the form, and not at 5 behind it.
  auto thrown = convertOnce(*decoder, Bytes{'a', 0xFF, 0x00, 0xD8, 0x00});
  EXPECT_EQ(thrown.result, static_cast<HRESULT>(0x8BB34101));
  EXPECT_EQ(thrown.description, u"Invalid byte sequence (decoded chars in surrogate range)");
  EXPECT_EQ(thrown.inputIndex, 1);
  EXPECT_EQ(thrown.outputIndex, 1);
}

// A code page known only by name goes to the component under the name given, then
// under its canonical name; a built-in number is offered to a component first.
TEST_F(CodecComponentTest, CodePageNamesAreOfferedToTheComponent) {
  expectUnknown(u"windows-1250");
  registerName(u"CP1250", testing::CLSID_FixtureCodec);
  {
    // No component answers to "windows-1250", so the code-page table gives CP1250 and the second
    // round finds the component just registered.
    Reference<ByteToCharConverter> decoder(ByteToCharConverter::getConverter(u"windows-1250"));
    EXPECT_EQ(typeid(*decoder), typeid(BTCCom));
    Reference<CharToByteConverter> encoder(CharToByteConverter::getConverter(u"1250"));
    EXPECT_EQ(typeid(*encoder), typeid(CTBCom));
  }
  expectResolves(u"1252", u"CP1252");
  registerName(u"1252", testing::CLSID_FixtureCodec);
  // The adapter reports the component's own name, which shows that the component was chosen before
  // the code-page table could lead to the built-in CP1252.
  expectResolves(u"1252", u"X-FIXTURE");
  // A name in the registry never reaches the component.
  registerName(u"CP1252", testing::CLSID_FixtureCodec);
  expectResolves(u"cp1252", u"CP1252");
  // TearDown does not cover CP1252, so the test removes these keys itself.
  VQRegistryDeleteKey(VQ_REG_CLASSES_ROOT, u"Velqor.CharCodec.CP1252\\CLSID");
  VQRegistryDeleteKey(VQ_REG_CLASSES_ROOT, u"Velqor.CharCodec.CP1252");
}

TEST_F(CodecComponentTest, FailingSetUpThrowsItsResultAndFreesEverything) {
  for (int direction = 0; direction < 2; ++direction) {
    try {
      if (direction == 0) {
        Reference<CharToByteConverter> c(CharToByteConverter::getConverter(u"X-BROKEN"));
      } else {
        // The component is looked up under the name as given, not upper-cased, so this works only
        // if the registry ignores case in key names.
        Reference<ByteToCharConverter> c(ByteToCharConverter::getConverter(u"x-broken"));
      }
      ADD_FAILURE() << "a broken component made a converter";
    } catch (const ResultException& e) {
      EXPECT_EQ(e.getResult(), E_ACCESSDENIED);
    }
    // The component exists before its set-up fails, so the exception must release it. Checking in
    // each round ties a leak to one direction.
    EXPECT_EQ(alive_(), 0);
  }
}

}  // namespace
}  // namespace vq::text::charset
