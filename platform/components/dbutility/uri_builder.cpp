/*
 * Collects the parts of a location and writes them out as one percent-escaped text. The setters
 * convert UTF-16 to UTF-8 and store it unescaped; escaping waits until GetText has text() assemble
 * the whole, so no value is escaped twice. Parts may come in whatever order and be set again,
 * because text() fixes their places. DbUtility holds no location itself and just hands out new
 * builders.
 */
#include "platform/components/dbutility/uri_builder.h"

#include <cstring>
#include <optional>

#include "classlib/pcom/interface_data.h"
#include "core/vq_core.h"
#include "platform/win32/utf.h"

namespace velqor::dbutility {
namespace {

// Null gives an empty string, while text without a valid UTF-8 form gives no value. Callers must
// keep the two apart: SetPart stores the first and refuses the second.
std::optional<std::string> utf8(const char16_t* text) {
  if (!text) return std::string();
  return vqwin::to_utf8(vqwin::wide_view(text));
}

}  // namespace

std::string percentEscaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned matters: as a negative char, a byte from 0x80 up would index outside kHex. 0xC3
  // splits into 12 and 3 and gives %C3.
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

VQ_BEGIN_INTERFACE_MAP(UriBuilder)
  VQ_INTERFACE_ENTRY(IDbUriBuilder, IID_IDbUriBuilder)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

HRESULT UriBuilder::SetScheme(const char16_t* scheme) {
  std::optional<std::string> text = utf8(scheme);
  // Checked before scheme_ is assigned, so a refused scheme, null included, leaves the earlier one
  // in force.
  if (!text || text->empty()) return E_INVALIDARG;
  scheme_ = *text;
  return S_OK;
}

HRESULT UriBuilder::SetPart(int32_t part, const char16_t* value) {
  switch (part) {
    case kUriPartPassword:
      // No password codec exists and the engine checks no credentials: never kept.
      return S_OK;
    case kUriPartHost:
    case kUriPartUser:
    case kUriPartDatabase:
    case kUriPartFile:
    case kUriPartPrompt: {
      std::optional<std::string> text = utf8(value);
      if (!text) return E_INVALIDARG;
      // Setting a part again replaces it; an empty value is stored too, which matters for the file
      // and prompt in text().
      parts_[part] = *text;
      return S_OK;
    }
    default:
      return E_INVALIDARG;
  }
}

std::string UriBuilder::text() const {
  auto part = [&](int32_t p) {
    auto it = parts_.find(p);
    return it == parts_.end() ? std::string() : it->second;
  };
  std::string text = percentEscaped(scheme_) + "://";
  // An empty user counts as none, since otherwise the text would carry a bare @ before the host.
  if (!part(kUriPartUser).empty()) text += percentEscaped(part(kUriPartUser)) + "@";
  text += percentEscaped(part(kUriPartHost)) + "/" + percentEscaped(part(kUriPartDatabase));
  char separator = '?';
  for (auto [p, name] : {std::pair{kUriPartFile, "file"}, std::pair{kUriPartPrompt, "prompt"}}) {
    // Asks whether the part was set, not whether it is empty: a file set to "" yields "?file=",
    // one never set yields nothing.
    if (!parts_.count(p)) continue;
    text += separator;
    text += std::string(name) + "=" + percentEscaped(part(p));
    // Changed only after a part was written, so a prompt without a file still begins with ?.
    separator = '&';
  }
  return text;
}

HRESULT UriBuilder::GetText(char* out, uint32_t* inOutLength) {
  if (!inOutLength) return E_POINTER;
  std::string made = text();
  uint32_t needed = uint32_t(made.size() + 1);
  // A null buffer works as a question for the size, whatever length came in. The caller can then
  // allocate that much and call again.
  if (*inOutLength < needed || !out) {
    *inOutLength = needed;
    return VQ_E_BUFFER_TOO_SMALL;
  }
  // The count includes the terminator, which c_str() supplies.
  std::memcpy(out, made.c_str(), needed);
  *inOutLength = needed;
  return S_OK;
}

VQ_BEGIN_INTERFACE_MAP(DbUtility)
  VQ_INTERFACE_ENTRY(IDbUtility, IID_IDbUtility)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

HRESULT DbUtility::CreateUriBuilder(IDbUriBuilder** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* builder = new UriBuilder;
  builder->setOwnerModule(getOwnerModule());
  // A temporary reference that holds the builder across QueryInterface. Once it is given back, the
  // reference that QueryInterface put behind *out is the caller's to release.
  builder->InternalAddRef();
  HRESULT r = builder->QueryInterface(IID_IDbUriBuilder, reinterpret_cast<void**>(out));
  builder->InternalRelease();
  return r;
}

}  // namespace velqor::dbutility
