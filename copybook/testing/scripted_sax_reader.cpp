// The scripted SAX reader twin (see scripted_sax_reader.h).
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "classlib/com_barrier.h"
#include "classlib/object.h"
#include "classlib/pcom/cached_object.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/dll_exports.h"
#include "classlib/pcom/dll_module.h"
#include "classlib/pcom/object_creator.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/util/char_buffer.h"
#include "platform/saxreader/ivq_sax.h"

namespace copybook::testing {
namespace {

// Held just long enough to copy the text or replace it, so a reader being made never sees a
// half-written script.
std::mutex g_scriptLock;
std::u16string g_script;  // guarded by g_scriptLock

// One line of the script that replay acts on. The kind decides which of the other fields hold
// something: attributes are filled for start and end, the position for at and for the three
// reports.
struct Event {
  std::u16string kind;  // start, end, chars, at, warning, error, fatal
  std::u16string name;  // qName, text or message
  std::vector<std::pair<std::u16string, std::u16string>> attributes;
  int32_t line = 0;
  int32_t column = 0;
};

// The parsed form of a whole script. Its failures are keyed by slot number, so a later fail line
// for the same slot replaces an earlier one.
struct Script {
  HRESULT create = S_OK;
  bool lexical = true;
  std::map<int, HRESULT> failures;
  std::vector<Event> events;
};

// Splits at runs of spaces, so leading, trailing and doubled spaces give no empty words. Tabs are
// not separators and stay inside a word.
std::vector<std::u16string> words(const std::u16string& line) {
  std::vector<std::u16string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == u' ') ++i;
    size_t end = line.find(u' ', i);
    if (end == std::u16string::npos) end = line.size();
    if (end > i) out.push_back(line.substr(i, end - i));
    i = end;
  }
  return out;
}

// Base 0 lets the prefix choose the radix: "12" gives 12, while "0x80004005" gives 2147500037,
// which the cast turns into the negative result -2147467259. A failure code therefore needs its
// 0x, and text that is no number makes std::stoul throw.
int32_t number(const std::u16string& text) {
  std::string ascii(text.begin(), text.end());
  return static_cast<int32_t>(std::stoul(ascii, nullptr, 0));
}

// The rest of the line after the first `count` words.
std::u16string restAfter(const std::u16string& line, int count) {
  size_t i = 0;
  for (int n = 0; n < count; ++n) {
    while (i < line.size() && line[i] == u' ') ++i;
    while (i < line.size() && line[i] != u' ') ++i;
  }
  // Just one separating space is dropped and further ones belong to the text, so "chars  x" with
  // two spaces gives " x". For "error 3 7 bad tag" and a count of 3 the answer is "bad tag".
  return i < line.size() ? line.substr(i + 1) : std::u16string();
}

// Takes a snapshot of the shared text and parses it line by line, so the result no longer depends
// on later changes of the script. Blank lines are passed over, and a command must carry all its
// operands.
Script currentScript() {
  std::u16string text;
  {
    // The inner block ends the lock before the parsing starts, which works on the local copy
    // alone.
    std::lock_guard<std::mutex> lock(g_scriptLock);
    text = g_script;
  }
  Script script;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    start = end + 1;
    std::vector<std::u16string> w = words(line);
    if (w.empty()) continue;
    if (w[0] == u"create") {
      script.create = number(w[1]);
    } else if (w[0] == u"no-lexical") {
      script.lexical = false;
    } else if (w[0] == u"fail") {
      script.failures[number(w[1])] = number(w[2]);
    } else {
      // What is not a setting becomes an event, kept in script order because replay walks the
      // vector from front to back.
      Event event;
      event.kind = w[0];
      if (w[0] == u"at") {
        event.line = number(w[1]);
        event.column = number(w[2]);
      } else if (w[0] == u"start" || w[0] == u"end") {
        event.name = w[1];
        for (size_t i = 2; i < w.size(); ++i) {
          // The split is at the first equals sign, so "a=b=c" gives the name a and the value
          // "b=c". A value cannot hold a space, since the line was already cut into words.
          size_t equals = w[i].find(u'=');
          event.attributes.push_back({w[i].substr(0, equals), w[i].substr(equals + 1)});
        }
      } else if (w[0] == u"chars") {
        event.name = restAfter(line, 1);
      } else {
        // The reports share this branch: two numbers, then the message with its inner spaces kept,
        // hence the count of 3 words to skip.
        event.line = number(w[1]);
        event.column = number(w[2]);
        event.name = restAfter(line, 3);
      }
      script.events.push_back(std::move(event));
    }
    if (end == text.size()) break;
  }
  return script;
}

// The position object handed to the content handler before the document starts. Replay changes its
// two numbers in place, so a handler that kept the pointer reads the current position during later
// events.
class TwinLocator : public vq::Object, public IVQSaxLocator {
 public:
  VQ_DECLARE_INTERFACE_MAP()
  HRESULT GetPublicId(const char16_t** text) override { return *text = u"", S_OK; }
  HRESULT GetSystemId(const char16_t** text) override { return *text = u"", S_OK; }
  HRESULT GetLineNumber(int32_t* line) override { return *line = m_line, S_OK; }
  HRESULT GetColumnNumber(int32_t* column) override { return *column = m_column, S_OK; }
  int32_t m_line = 1, m_column = 1;
};
VQ_BEGIN_INTERFACE_MAP(TwinLocator)
  VQ_INTERFACE_ENTRY(IVQSaxLocator, IID_IVQSaxLocator)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

class TwinAttributes : public vq::Object, public IVQSaxAttributes {
 public:
  // Keeps a reference to the event, not a copy. The event lies in the reader's own script, so this
  // object and the texts it gives out are usable only while that reader lives.
  explicit TwinAttributes(const Event& event) : m_event(event) {}
  VQ_DECLARE_INTERFACE_MAP()
  HRESULT GetLength(int32_t* length) override { return *length = static_cast<int32_t>(m_event.attributes.size()), S_OK; }
  HRESULT GetURI(int32_t index, const char16_t** text) override { return at(index, text, u""); }
  // Local and qualified name are the same text: a name such as "p:a" is not split at its colon.
  HRESULT GetLocalName(int32_t index, const char16_t** text) override { return name(index, text); }
  HRESULT GetQName(int32_t index, const char16_t** text) override { return name(index, text); }
  HRESULT GetType(int32_t index, const char16_t** text) override { return at(index, text, u"CDATA"); }
  HRESULT GetValue(int32_t index, const char16_t** text) override {
    if (index < 0 || index >= static_cast<int32_t>(m_event.attributes.size())) return E_INVALIDARG;
    *text = m_event.attributes[static_cast<size_t>(index)].second.c_str();
    return S_OK;
  }
  // The namespace argument is ignored here and in the two other lookups by namespace and local
  // name, which all go on to the lookup by qualified name.
  HRESULT GetIndexFromName(const char16_t*, const char16_t* localName, int32_t* index) override {
    return GetIndexFromQName(localName, index);
  }
  // A missing name is no failure here: the answer is S_OK with index -1. The type and value
  // lookups pass that -1 on to the indexed getters, whose range check turns it into E_INVALIDARG.
  HRESULT GetIndexFromQName(const char16_t* qName, int32_t* index) override {
    *index = -1;
    // The loop runs to the end without a break, so with a repeated name the last one wins: for
    // "a=1 b=2 a=3" the index of a is 2.
    for (size_t i = 0; i < m_event.attributes.size(); ++i) {
      if (m_event.attributes[i].first == qName) *index = static_cast<int32_t>(i);
    }
    return S_OK;
  }
  HRESULT GetTypeFromName(const char16_t*, const char16_t* localName, const char16_t** text) override {
    return GetTypeFromQName(localName, text);
  }
  HRESULT GetTypeFromQName(const char16_t* qName, const char16_t** text) override {
    int32_t index = -1;
    GetIndexFromQName(qName, &index);
    return GetType(index, text);
  }
  HRESULT GetValueFromName(const char16_t*, const char16_t* localName, const char16_t** text) override {
    return GetValueFromQName(localName, text);
  }
  HRESULT GetValueFromQName(const char16_t* qName, const char16_t** text) override {
    int32_t index = -1;
    GetIndexFromQName(qName, &index);
    return GetValue(index, text);
  }

 private:
  // An index out of range leaves the caller's pointer untouched.
  HRESULT at(int32_t index, const char16_t** text, const char16_t* answer) {
    if (index < 0 || index >= static_cast<int32_t>(m_event.attributes.size())) return E_INVALIDARG;
    *text = answer;
    return S_OK;
  }
  HRESULT name(int32_t index, const char16_t** text) {
    if (index < 0 || index >= static_cast<int32_t>(m_event.attributes.size())) return E_INVALIDARG;
    *text = m_event.attributes[static_cast<size_t>(index)].first.c_str();
    return S_OK;
  }
  const Event& m_event;
};
VQ_BEGIN_INTERFACE_MAP(TwinAttributes)
  VQ_INTERFACE_ENTRY(IVQSaxAttributes, IID_IVQSaxAttributes)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

class TwinError : public vq::Object, public IVQSaxParseError {
 public:
  // Refers to the event like the attributes do. The position comes from the report's own line of
  // the script, so "error 3 7 x" reports 3:7 wherever the locator stands.
  explicit TwinError(const Event& event) : m_event(event) {}
  VQ_DECLARE_INTERFACE_MAP()
  HRESULT GetMessage(const char16_t** text) override { return *text = m_event.name.c_str(), S_OK; }
  HRESULT GetPublicId(const char16_t** text) override { return *text = u"", S_OK; }
  HRESULT GetSystemId(const char16_t** text) override { return *text = u"", S_OK; }
  HRESULT GetLineNumber(int32_t* line) override { return *line = m_event.line, S_OK; }
  HRESULT GetColumnNumber(int32_t* column) override { return *column = m_event.column, S_OK; }

 private:
  const Event& m_event;
};
VQ_BEGIN_INTERFACE_MAP(TwinError)
  VQ_INTERFACE_ENTRY(IVQSaxParseError, IID_IVQSaxParseError)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

class ScriptedSaxReader : public vq::Object, public IVQSaxXMLReaderLexical {
 public:
  // The script is fixed at construction: a script set afterwards affects readers made later, not
  // this one.
  ScriptedSaxReader() : m_script(currentScript()) {}

  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Has to come before the next test, which would otherwise hand out the lexical interface. The
    // plain reader interface is still granted.
    if (vq::pcom::sameIID(iid, IID_IVQSaxXMLReaderLexical) && !m_script.lexical) return E_NOINTERFACE;
    // One pointer answers both identifiers, so a caller gets the same address for either; the
    // reference is added before the pointer is returned.
    if (vq::pcom::sameIID(iid, IID_IVQSaxXMLReader) || vq::pcom::sameIID(iid, IID_IVQSaxXMLReaderLexical)) {
      *object = static_cast<IVQSaxXMLReaderLexical*>(this);
      AddRef();
      return S_OK;
    }
    return vq::Object::QueryInterface(iid, object);
  }
  uint32_t AddRef() override { return InternalAddRef(); }
  uint32_t Release() override { return InternalRelease(); }

  HRESULT GetFeature(const char16_t* name, int16_t* value) override {
    // Slots count the entries of the interface's method table, where 0 to 2 are the three methods
    // of the base interface. A nonzero scripted result is returned before the operation has any
    // effect, even if it is a positive one.
    if (HRESULT f = failure(3)) return f;
    auto found = m_features.find(name);
    if (found == m_features.end()) return VQ_SAX_E_NOT_RECOGNIZED;
    *value = found->second ? 1 : 0;
    return S_OK;
  }
  HRESULT PutFeature(const char16_t* name, int16_t value) override {
    if (HRESULT f = failure(4)) return f;
    // Any nonzero value is kept as true, so a feature put as -1 is read back as 1. No name is
    // refused here.
    m_features[name] = value != 0;
    return S_OK;
  }
  HRESULT GetProperty(const char16_t*, IVQUnknown** value) override {
    if (HRESULT f = failure(5)) return f;
    return vq::comBarrier([&] {
      // The property's name is not looked at, so the one kept text answers them all. The text
      // object is made anew at each call and detached, which leaves its reference to the caller.
      vq::Reference<vq::String> text(new vq::String(m_location.c_str()));
      *value = static_cast<IVQUnknown*>(static_cast<vq::ComObject*>(text.detach()));
    });
  }
  HRESULT PutProperty(const char16_t*, IVQUnknown* value) override {
    if (HRESULT f = failure(6)) return f;
    vq::Reference<IVQCharBuffer> buffer;
    // Takes any object that offers the character buffer interface. A null value or another kind of
    // object is refused and the earlier text stays.
    if (!value || value->QueryInterface(IID_IVQCharBuffer, buffer.putVoid()) < 0) return E_INVALIDARG;
    m_location.assign(buffer->GetData(), static_cast<size_t>(buffer->GetLength()));
    return S_OK;
  }
  HRESULT PutEntityResolver(IVQSaxEntityResolver* h) override { return put(7, m_entityResolver, h); }
  HRESULT GetEntityResolver(IVQSaxEntityResolver** h) override { return get(8, m_entityResolver, h); }
  HRESULT PutDTDHandler(IVQSaxDTDHandler* h) override { return put(9, m_dtdHandler, h); }
  HRESULT GetDTDHandler(IVQSaxDTDHandler** h) override { return get(10, m_dtdHandler, h); }
  HRESULT PutContentHandler(IVQSaxContentHandler* h) override { return put(11, m_contentHandler, h); }
  HRESULT GetContentHandler(IVQSaxContentHandler** h) override { return get(12, m_contentHandler, h); }
  HRESULT PutErrorHandler(IVQSaxErrorHandler* h) override { return put(13, m_errorHandler, h); }
  HRESULT GetErrorHandler(IVQSaxErrorHandler** h) override { return get(14, m_errorHandler, h); }
  HRESULT Parse(IVQSaxInputSource*) override {
    if (HRESULT f = failure(15)) return f;
    return replay();
  }
  HRESULT ParseURL(const char16_t*) override {
    if (HRESULT f = failure(16)) return f;
    return replay();
  }
  HRESULT PutLexicalHandler(IVQSaxLexicalHandler* h) override { return put(17, m_lexicalHandler, h); }

 private:
  // S_OK stands for "not scripted", so a fail line with the result 0 has no effect.
  HRESULT failure(int slot) const {
    auto found = m_script.failures.find(slot);
    return found == m_script.failures.end() ? S_OK : found->second;
  }
  template <class I>
  HRESULT put(int slot, vq::Reference<I>& kept, I* handler) {
    // The test comes before the assignment, so a put that is scripted to fail leaves the earlier
    // handler in place.
    if (HRESULT f = failure(slot)) return f;
    kept = handler;
    return S_OK;
  }
  template <class I>
  HRESULT get(int slot, vq::Reference<I>& kept, I** handler) {
    if (HRESULT f = failure(slot)) return f;
    *handler = kept.get();
    // The caller receives a reference of its own, as COM requires of an out pointer. With no
    // handler set, the answer is a null pointer and S_OK.
    if (*handler) (*handler)->AddRef();
    return S_OK;
  }

  // Plays the events in script order, whatever source or address the parse was given. With "start
  // A", "error 2 5 x" and "end A" the content handler still gets the end of the element and of the
  // document, and then the parse answers E_FAIL.
  HRESULT replay() {
    vq::Reference<TwinLocator> locator(new TwinLocator);
    IVQSaxContentHandler* content = m_contentHandler.get();
    bool failed = false;
    if (content) {
      // Comes before StartDocument, as SAX prescribes, so that the handler can ask for positions
      // from the first event on.
      if (HRESULT r = content->PutDocumentLocator(locator.get()); r < 0) return r;
      if (HRESULT r = content->StartDocument(); r < 0) return r;
    }
    for (const Event& event : m_script.events) {
      HRESULT r = S_OK;
      // Moves the locator without calling a handler; the new position holds until the next such
      // line.
      if (event.kind == u"at") {
        locator->m_line = event.line;
        locator->m_column = event.column;
      } else if (event.kind == u"start" && content) {
        vq::Reference<TwinAttributes> attributes(new TwinAttributes(event));
        r = content->StartElement(u"", event.name.c_str(), event.name.c_str(), attributes.get());
      } else if (event.kind == u"end" && content) {
        r = content->EndElement(u"", event.name.c_str(), event.name.c_str());
      } else if (event.kind == u"chars" && content) {
        r = content->Characters(event.name.data(), static_cast<int32_t>(event.name.size()));
      } else if (event.kind == u"warning" || event.kind == u"error" || event.kind == u"fatal") {
        vq::Reference<TwinError> error(new TwinError(event));
        // Set even when there is no error handler, so the parse fails for an error that nobody was
        // told about.
        if (event.kind != u"warning") failed = true;
        if (m_errorHandler) {
          r = event.kind == u"warning" ? m_errorHandler->Warning(error.get())
              : event.kind == u"error" ? m_errorHandler->Error(error.get())
                                        : m_errorHandler->FatalError(error.get());
        }
        // A handler that accepts the fatal error still ends the parse, without EndDocument. If the
        // handler itself fails, this test is skipped and its own result is returned below.
        if (r >= 0 && event.kind == u"fatal") return E_FAIL;
      }
      if (r < 0) return r;
    }
    if (content) {
      if (HRESULT r = content->EndDocument(); r < 0) return r;
    }
    return failed ? E_FAIL : S_OK;
  }

  // The attribute and error objects of a replay point into these events, so the vector must not
  // change while one of them is in use.
  Script m_script;
  std::map<std::u16string, bool> m_features;
  std::u16string m_location;
  vq::Reference<IVQSaxEntityResolver> m_entityResolver;
  vq::Reference<IVQSaxDTDHandler> m_dtdHandler;
  vq::Reference<IVQSaxContentHandler> m_contentHandler;
  vq::Reference<IVQSaxErrorHandler> m_errorHandler;
  vq::Reference<IVQSaxLexicalHandler> m_lexicalHandler;
};

// Reads the script afresh at each creation, and the reader's constructor reads it once more for
// its own copy.
HRESULT createTwin(vq::pcom::Module* module, IVQUnknown* outer, const IID& iid, void** object) {
  // Only a negative result refuses the creation; zero or a positive one lets it go on.
  if (HRESULT scripted = currentScript().create; scripted < 0) {
    if (object) *object = nullptr;
    return scripted;
  }
  return vq::pcom::ObjectCreator<ScriptedSaxReader>::CreateInstance(module, outer, iid, object);
}

const char16_t* noText() { return nullptr; }
const char16_t* description() { return u"Scripted SAX XML Reader"; }

// The row carries the class identifier of the real reader, so code that creates a reader by that
// identifier gets this one wherever this library is registered. New rows go before the empty
// closing one.
vq::pcom::ClassData g_classTable[] = {
    {&CLSID_VQSaxXmlReader, &createTwin, &vq::pcom::CachedObject<>::CreateFactory, &noText, &description, &noText,
     &noText},
    {},
};

vq::pcom::DllModule g_module(g_classTable);

}  // namespace
}  // namespace copybook::testing

// Stands at global scope and so names the module in full; members of the unnamed namespace can be
// reached through the namespace around it.
VQ_DLL_MODULE_EXPORTS(copybook::testing::g_module)

VQ_DLL_EXPORT void VQScriptedSaxReaderSetScript(const char16_t* script) {
  // Readers that already exist keep the copy they took when they were made.
  std::lock_guard<std::mutex> lock(copybook::testing::g_scriptLock);
  copybook::testing::g_script = script ? script : u"";
}
