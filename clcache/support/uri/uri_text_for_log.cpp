/*
 * Builds the loggable text by running the ordinary URI assembly, wholeText, over a wrapper instead
 * of the URI itself. The wrapper offers the members the assembly asks for and swaps in the
 * placeholder where a secret would be returned, so the secret never enters the built text.
 */
#include "clcache/support/uri/uri_text_for_log.h"

#include <string>

#include "clcache/support/uri/uri_grammar.h"

namespace {

using DBURI::grammar::Text;

// `lower` must already be in lower case; only A to Z of `text` is folded.
bool equalsNoCase(Text text, Text lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool hidden(Text key) { return equalsNoCase(key, u"pwd") || equalsNoCase(key, u"epwd") || equalsNoCase(key, u"prompt"); }

// Shows the URI as the assembly does (stored form), hiding the password and the
// hidden values.
template <class Uri>
class Masked {
 public:
  explicit Masked(const Uri& uri) : m_uri(uri) {}
  bool has(DBURI::grammar::Flag flag) const { return m_uri.has(flag); }
  bool hasAuthorityForm() const { return m_uri.hasAuthorityForm(); }
  Text part(DBURI::grammar::Flag flag) const {
    return flag == DBURI::grammar::kPassword ? Text(DBURI::grammar::kNotShown) : m_uri.part(flag);
  }
  int32_t port() const { return m_uri.port(); }
  // Returns the text unchanged, which keeps the stored form in the log.
  std::u16string decode(Text text) const { return std::u16string(text); }
  template <class F>
  void forEachQuery(F f) const {
    m_uri.forEachQuery([&](Text key, Text value) { f(key, hidden(key) ? Text(DBURI::grammar::kNotShown) : value); });
  }

 private:
  // Only a reference: the wrapper must not outlive the URI.
  const Uri& m_uri;
};

template <class Uri>
vq::String textOf(const Uri& uri) {
  const std::u16string text = DBURI::grammar::wholeText(Masked<Uri>(uri));
  return vq::String(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace

vq::String UriTextForLog(const DBURI::CUri1& uri) { return textOf(uri); }
vq::String UriTextForLog(const DBURI::CUri& uri) { return textOf(uri); }
