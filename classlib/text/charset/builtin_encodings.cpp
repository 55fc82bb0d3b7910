/*
 * Holds three constant tables that map encoding names to converter class names, code pages or
 * other names, and hands each out as a read-only span. The first table covers encodings that have
 * converter classes, while the other two work as a pair for code pages known by name only: an
 * alias leads to a name, and the name leads to a number. The tables don't overlap, so CP1252 and
 * its WINDOWS-1252 alias appear in the first one and are absent from the pair.
 */
#include "classlib/text/charset/builtin_encodings.h"

namespace vq::text::charset::detail {

namespace {

// A null aliasOf marks a canonical row; a zero code page doesn't, since UTF-16LE and AMP-7 are
// canonical and have none. Aliases point straight at a canonical name, never through another
// alias, and repeat its two class names, so a class change must be made in the whole group.
// Canonical rows come first in their group. That order matters for ASCII, which is listed again as
// its own alias with code page 0: the row with 20127 has to be registered first for the later one
// to be skipped. Class names are plain text, so a misspelt one still compiles.
constexpr BuiltinEncoding kBuiltin[] = {
    {u"ASCII", 20127, nullptr, u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"ANSI_X3.4-1968", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"ISO-IR-6", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"ANSI_X3.4-1986", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"ISO_646.IRV:1991", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"ASCII", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"ISO646-US", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"US-ASCII", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"US", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"IBM367", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"CP367", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"CSASCII", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"646", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"DEFAULT", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"ASCII7", 0, u"ASCII", u"vq::text::charset::CTBASCII", u"vq::text::charset::BTCASCII"},
    {u"ISO8859_1", 28591, nullptr, u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"ISO_8859-1:1987", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"ISO-IR-100", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"ISO_8859-1", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"ISO-8859-1", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"LATIN1", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"L1", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"IBM819", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"CP819", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"CSISOLATIN1", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"8859_1", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"ISO_8859-1:1978", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"IBM-819", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"819", 0, u"ISO8859_1", u"vq::text::charset::CTBISO8859_1", u"vq::text::charset::BTCISO8859_1"},
    {u"CP437", 437, nullptr, u"vq::text::charset::CTBCP437", u"vq::text::charset::BTCCP437"},
    {u"IBM437", 0, u"CP437", u"vq::text::charset::CTBCP437", u"vq::text::charset::BTCCP437"},
    {u"437", 0, u"CP437", u"vq::text::charset::CTBCP437", u"vq::text::charset::BTCCP437"},
    {u"CSPC8CODEPAGE437", 0, u"CP437", u"vq::text::charset::CTBCP437", u"vq::text::charset::BTCCP437"},
    {u"IBM-437", 0, u"CP437", u"vq::text::charset::CTBCP437", u"vq::text::charset::BTCCP437"},
    {u"CP1252", 1252, nullptr, u"vq::text::charset::CTBCP1252", u"vq::text::charset::BTCCP1252"},
    {u"WINDOWS-1252", 0, u"CP1252", u"vq::text::charset::CTBCP1252", u"vq::text::charset::BTCCP1252"},
    {u"UTF-8", 65001, nullptr, u"vq::text::charset::CTBUTF8", u"vq::text::charset::BTCUTF8"},
    {u"UTF8", 0, u"UTF-8", u"vq::text::charset::CTBUTF8", u"vq::text::charset::BTCUTF8"},
    {u"UTF_8", 0, u"UTF-8", u"vq::text::charset::CTBUTF8", u"vq::text::charset::BTCUTF8"},
    {u"CP65001", 0, u"UTF-8", u"vq::text::charset::CTBUTF8", u"vq::text::charset::BTCUTF8"},
    {u"UTF-16LE", 0, nullptr, u"vq::text::charset::CTBUTF16LE", u"vq::text::charset::BTCUTF16LE"},
    {u"UTF-16BE", 0, nullptr, u"vq::text::charset::CTBUTF16BE", u"vq::text::charset::BTCUTF16BE"},
    {u"UTF-32BE", 0, nullptr, u"vq::text::charset::CTBUTF32BE", u"vq::text::charset::BTCUTF32BE"},
    {u"UTF-32LE", 0, nullptr, u"vq::text::charset::CTBUTF32LE", u"vq::text::charset::BTCUTF32LE"},
    {u"AMP-7", 0, nullptr, u"vq::text::charset::CTBAMP7", u"vq::text::charset::BTCAMP7"},
    {u"A7", 0, u"AMP-7", u"vq::text::charset::CTBAMP7", u"vq::text::charset::BTCAMP7"},
};

// These rows carry no class names, because no converter class here serves them. The number in a CP
// name equals its code page, as in CP850 and 850, but EUCJP has to state 20932 separately. A code
// page that gains a converter class belongs in the first table instead, together with its aliases.
constexpr NamedCodePage kNameOnly[] = {
    {u"CP1250", 1250},
    {u"CP1251", 1251},
    {u"CP1253", 1253},
    {u"CP1254", 1254},
    {u"CP1255", 1255},
    {u"CP1256", 1256},
    {u"CP1257", 1257},
    {u"CP1258", 1258},
    {u"CP737", 737},
    {u"CP775", 775},
    {u"CP850", 850},
    {u"CP852", 852},
    {u"CP855", 855},
    {u"CP857", 857},
    {u"CP858", 858},
    {u"CP862", 862},
    {u"CP866", 866},
    {u"CP932", 932},
    {u"EUCJP", 20932},
};

// An alias here has no number of its own: WINDOWS-1251 gives CP1251, whose row in the table above
// gives 1251. Each target must therefore match a name there exactly. Several aliases may share one
// target, as WINDOWS-31J and MS932 do with CP932, and names such as CP737 have none.
constexpr CodePageAlias kNameOnlyAliases[] = {
    {u"EUC-JP", u"EUCJP"},
    {u"EUC_JP", u"EUCJP"},
    {u"WINDOWS-31J", u"CP932"},
    {u"MS932", u"CP932"},
    {u"WINDOWS-1250", u"CP1250"},
    {u"WINDOWS-1251", u"CP1251"},
    {u"WINDOWS-1253", u"CP1253"},
    {u"WINDOWS-1254", u"CP1254"},
    {u"WINDOWS-1255", u"CP1255"},
    {u"WINDOWS-1256", u"CP1256"},
    {u"WINDOWS-1257", u"CP1257"},
    {u"WINDOWS-1258", u"CP1258"},
};

}  // namespace

// The span takes its length from the array, so a new row needs no count changed elsewhere. It
// copies nothing and stays valid as long as the module is loaded, and the same holds for the two
// functions below.
std::span<const BuiltinEncoding> builtinEncodings() { return kBuiltin; }

std::span<const NamedCodePage> nameOnlyCodePages() { return kNameOnly; }

std::span<const CodePageAlias> nameOnlyAliases() { return kNameOnlyAliases; }

}  // namespace vq::text::charset::detail
