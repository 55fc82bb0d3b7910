#include "recmgr/tvrn_location.h"

#include <cstring>
#include <string_view>

#include "core/vq_com.h"
#include "core/vq_string.h"
#include "platform/components/dbutility/dbutility.h"
#include "recmgr/recmgr_allocated.h"
#include "recmgr/status_codes.h"

namespace {

using velqor::dbutility::IDbUriBuilder;
using velqor::dbutility::IDbUtility;

constexpr char kUriPrefix[] = "tvrn:";
constexpr size_t kUriPrefixLength = 5;
constexpr char kSystemDatabase[] = "<SYSTEM>";

bool empty(const char* text) { return !text || !text[0]; }

// Copies `text` when it is shorter than the area.
int32_t copyWhole(std::string_view text, char* output, int32_t outputSize) {
  if (text.size() >= size_t(outputSize)) return kRecmgrLocationTooLong;
  std::memcpy(output, text.data(), text.size());
  output[text.size()] = '\0';
  return 0;
}

// The characters that would end a name or a value of the composed query early; the
// engine decodes every value.
bool needsEscape(char c) { return c == '%' || c == '&' || c == '=' || c == '?' || c == '#'; }

// Appends `text` at `*used`, escaped; false when it does not leave room for the
// terminator.
bool append(std::string_view text, bool escape, char* output, size_t size, size_t* used) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    size_t need = escape && needsEscape(c) ? 3 : 1;
    if (*used + need >= size) return false;
    if (need == 3) {
      output[(*used)++] = '%';
      output[(*used)++] = kHex[uint8_t(c) >> 4];
      output[(*used)++] = kHex[uint8_t(c) & 0xF];
    } else {
      output[(*used)++] = c;
    }
  }
  return true;
}

// "tvrn:///<name>?file=<location>&prompt=no", measured as composed.
int32_t compose(const char* name, const char* location, char* output, int32_t outputSize) {
  size_t used = 0;
  size_t size = size_t(outputSize);
  bool fits = append("tvrn:///", false, output, size, &used) && append(name ? name : "", true, output, size, &used) &&
              append("?file=", false, output, size, &used) && append(location, true, output, size, &used) &&
              append("&prompt=no", false, output, size, &used);
  if (!fits) {
    output[0] = '\0';
    return kRecmgrLocationTooLong;
  }
  output[used] = '\0';
  return 0;
}

// The parts the outside component builds from; null or empty parts are not set.
struct ComponentParts {
  const char* database = nullptr;
  const char* host = nullptr;
  const char* file = nullptr;
  const char* user = nullptr;
  const char* password = nullptr;
};

// Sets one part as wide text; negative on failure.
HRESULT setPart(IDbUriBuilder* builder, int32_t part, const char* text) {
  if (!text) return S_OK;
  size_t units = VQAnsiToUnicode(nullptr, text, 0) + 1;
  RecmgrBuffer wide = RecmgrMakeBuffer(units * sizeof(char16_t));
  auto* value = reinterpret_cast<char16_t*>(wide.get());
  VQAnsiToUnicode(value, text, units);
  value[units - 1] = u'\0';
  return builder->SetPart(part, value);
}

int32_t buildWithComponent(const ComponentParts& parts, char* output, int32_t outputSize) {
  namespace du = velqor::dbutility;
  IDbUtility* utility = nullptr;
  if (VQComCreateObjectByProgID(du::kProgId, nullptr, &du::IID_IDbUtility, reinterpret_cast<void**>(&utility)) < 0 ||
      !utility) {
    return kRecmgrLoginComponentFailed;
  }
  IDbUriBuilder* builder = nullptr;
  int32_t status = kRecmgrLoginComponentFailed;
  try {
    if (utility->CreateUriBuilder(&builder) >= 0 && builder) {
      auto set = [&](int32_t part, const char* text) { return setPart(builder, part, empty(text) ? nullptr : text); };
      uint32_t length = uint32_t(outputSize);
      if (builder->SetScheme(u"tvrn") >= 0 && setPart(builder, du::kUriPartDatabase, parts.database) >= 0 &&
          set(du::kUriPartHost, parts.host) >= 0 && setPart(builder, du::kUriPartFile, parts.file) >= 0 &&
          set(du::kUriPartUser, parts.user) >= 0 && set(du::kUriPartPassword, parts.password) >= 0 &&
          builder->SetPart(du::kUriPartPrompt, u"no") >= 0 && builder->GetText(output, &length) >= 0) {
        status = 0;
      }
    }
  } catch (...) {
    if (builder) builder->Release();
    utility->Release();
    throw;
  }
  if (builder) builder->Release();
  utility->Release();
  // A failed text request may have left part of a text behind.
  if (status != 0) output[0] = '\0';
  return status;
}

}  // namespace

int32_t TvrnBuildLocation(const char* databaseName, const char* location, char* output, int32_t outputSize,
                          const char* databaseUser, const char* databasePassword, bool uriFlag,
                          const char* loginUser, const char* loginPassword) {
  if (!output || outputSize <= 0) return kRecmgrLocationTooLong;
  output[0] = '\0';
  std::string_view where = location ? location : "";
  // 1: already a URI.
  if (where.size() >= kUriPrefixLength && VQStrNICmpA(where.data(), kUriPrefix, kUriPrefixLength) == 0) {
    return copyWhole(where, output, outputSize);
  }
  // 2: "\\server\..." names a server.
  char server[256] = {};
  if (where.size() > 4 && where[0] == '\\' && where[1] == '\\') {
    std::string_view rest = where.substr(2);
    std::string_view name = rest.substr(0, rest.find('\\'));
    if (name.size() < sizeof server) std::memcpy(server, name.data(), name.size());
  }
  const bool hasServer = server[0] != '\0';
  // 3: a plain path.
  if (!databaseName && !uriFlag) return copyWhole(where, output, outputSize);
  // 4: the system database, or no URI naming.
  if (!uriFlag || (databaseName && std::strcmp(databaseName, kSystemDatabase) == 0)) {
    if (int32_t status = compose(databaseName, location ? location : "", output, outputSize)) return status;
    if (!hasServer || !uriFlag) return 0;
    output[0] = '\0';
    return buildWithComponent({databaseName, server, location, loginUser, loginPassword}, output, outputSize);
  }
  // 5: no database, under URI naming.
  if (empty(databaseName)) return buildWithComponent({"", nullptr, location, loginUser, loginPassword}, output, outputSize);
  // 6: a named database.
  return buildWithComponent({databaseName, hasServer ? server : nullptr, location, databaseUser, databasePassword}, output,
                            outputSize);
}
