// The library's built-in encodings: the names under which each encoding's converter
// classes are registered (canonical names with their code page, and their aliases),
// and the code pages known by name only, which an outside codec component may serve.
// Constant data; any thread may read it.
#pragma once

#include <cstdint>
#include <span>

namespace vq::text::charset::detail {

struct BuiltinEncoding {
  const char16_t* name;
  int32_t codePage;          // 0: none (aliases and encodings without a code page)
  const char16_t* aliasOf;   // the canonical name, or null for a canonical row
  const char16_t* encoderClass;
  const char16_t* decoderClass;
};

struct NamedCodePage {
  const char16_t* name;
  int32_t codePage;
};

struct CodePageAlias {
  const char16_t* alias;
  const char16_t* name;
};

// In registration order; a later row of a name already registered is skipped.
std::span<const BuiltinEncoding> builtinEncodings();
// Code pages without a built-in converter.
std::span<const NamedCodePage> nameOnlyCodePages();
// Aliases of those code pages.
std::span<const CodePageAlias> nameOnlyAliases();

}  // namespace vq::text::charset::detail
