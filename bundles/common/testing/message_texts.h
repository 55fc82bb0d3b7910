// Test helpers for the message sets: the expected rows of a set as the tests write
// them (keys in UTF-16, texts in UTF-8 raw literals, a multi-line text as its lines),
// the bundle of a set found for exactly one locale through the string-bundle look-up,
// and the parts of a text that a translation keeps (placeholders, numbers, Latin
// names). Single-threaded; the look-up may load a library.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "classlib/i18n/string_bundle.h"
#include "classlib/reference.h"

namespace vq::bundles::testing {

struct ExpectedText {
  const char16_t* key;
  std::string text;  // UTF-8
};

// The lines joined by line feeds, none after the last.
std::string lines(std::initializer_list<const char*> parts);

// The bundle of `set` found for `locale` by StringBundle::getBundle, checked to be the
// one registered under exactly that locale (not a fall-back); null with a test
// failure otherwise.
Reference<i18n::StringBundle> bundleFor(const char16_t* set, const char16_t* locale);

// Every key the bundle lists, sorted.
std::vector<std::u16string> keysOf(const i18n::StringBundle& bundle);
std::vector<std::u16string> keysOf(const std::vector<ExpectedText>& rows);

// The bundle's text for the key, in UTF-8; "<Resource not found>" style text of the
// exception when it throws one.
std::string textOf(const i18n::StringBundle& bundle, const char16_t* key);

// The placeholders "{n}" of a text, sorted.
std::vector<std::string> placeholdersOf(const std::string& text);
// The digit runs of a text outside placeholders (status numbers, limits, "CB" codes).
std::vector<std::string> numbersOf(const std::string& text);

// The bundle of `set` for `locale` lists exactly the rows' keys, and each key's text
// is the row's, byte for byte.
void expectSet(const char16_t* set, const char16_t* locale, const std::vector<ExpectedText>& rows);

// Neither the en_US nor the ja_JP bundle of `set` has a text for any of `keys`: each
// answers "Resource not found".
void expectNotFound(const char16_t* set, std::initializer_list<const char16_t*> keys);

// A translation written for this system: the ja_JP bundle of `set` has every key of
// `english`, each text non-empty and not plain ASCII, with the English text's
// placeholders and numbers; each text but those of `given` also keeps every one of
// `latinNames` that its English text holds; the rows of `given` have exactly their
// texts.
void expectTranslation(const char16_t* set, const std::vector<ExpectedText>& english,
                       const std::vector<ExpectedText>& given, const std::vector<std::string>& latinNames);

}  // namespace vq::bundles::testing
