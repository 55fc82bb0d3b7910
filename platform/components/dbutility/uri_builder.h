// The builder behind IDbUriBuilder (dbutility.h): the parts of one location and the
// text they make. Used by one thread at a time.
#pragma once

#include <map>
#include <string>

#include "classlib/object.h"
#include "platform/components/dbutility/dbutility.h"

namespace velqor::dbutility {

// Percent-escapes every byte of UTF-8 `text` outside A-Z a-z 0-9 - . _ ~.
std::string percentEscaped(const std::string& text);

class UriBuilder : public vq::Object, public IDbUriBuilder {
 public:
  VQ_DECLARE_INTERFACE_MAP()
  HRESULT SetScheme(const char16_t* scheme) override;
  HRESULT SetPart(int32_t part, const char16_t* value) override;
  HRESULT GetText(char* out, uint32_t* inOutLength) override;

 private:
  std::string text() const;

  std::string scheme_ = "tvrn";
  std::map<int32_t, std::string> parts_;  // UTF-8, the password never among them
};

class DbUtility : public vq::Object, public IDbUtility {
 public:
  VQ_DECLARE_INTERFACE_MAP()
  HRESULT CreateUriBuilder(IDbUriBuilder** out) override;
  static const char16_t* progID() { return kProgId; }
  static const char16_t* description() { return u"Velqor database utility"; }
};

}  // namespace velqor::dbutility
