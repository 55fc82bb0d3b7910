/*
 * Implements the scripted security components. A ProxyCreator hands out contexts, which are small
 * property stores, and creates a component only if the context's "server" is empty or names this
 * computer. A Manager reads the script once when it is made, gives out handles for the logins the
 * script grants and answers access checks from its refusals. Contexts and managers guard their
 * maps with their own mutex, and the calls that are carried out add a line to one shared log.
 */
#include "platform/components/dbsecurity/security_objects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "classlib/pcom/interface_data.h"
#include "core/vq_com.h"
#include "core/vq_environment.h"
#include "platform/win32/kordb_root.h"
#include "platform/win32/utf.h"

namespace velqor::dbsecurity {
namespace {

// {5C2A9E4F-7B3D-4A6F-9E18-2D4C6B8A0F71}: the context's own interface, for the proxy.
constexpr IID IID_ICsiContext = {0x5C2A9E4F, 0x7B3D, 0x4A6F, {0x9E, 0x18, 0x2D, 0x4C, 0x6B, 0x8A, 0x0F, 0x71}};

// Null becomes an empty string, and text that is not valid UTF-16 gets replacement characters, so
// logging and comparing never fail on it.
std::string utf8(const char16_t* text) { return text ? vqwin::to_utf8_replacing(vqwin::wide_view(text)) : ""; }

// One line of the call log; the log never holds a password.
void logCall(const std::string& line) {
  // One mutex for all objects in the process, as they all write to the same file.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::string folder = vqwin::kordb_root() + "/csi";
  ::mkdir(folder.c_str(), 0700);
  int fd = ::open((folder + "/calls.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // A log that cannot be opened loses the line, but the caller's result stays the same.
  if (fd < 0) return;
  std::string text = line + "\n";
  // The line and its break go out in one write on an O_APPEND file, so each line lands at the
  // current end of the file.
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
}

std::string hex(HRESULT result) {
  char text[16];
  // The cast prints the bits of a negative result: E_NOINTERFACE gives 0x80004002. That is ten
  // characters and the final NUL, within the 16.
  std::snprintf(text, sizeof text, "0x%08X", unsigned(result));
  return text;
}

// The interface map calls this when a Manager is asked for its second interface, so that the
// script can hide it; a plain map entry would always answer.
HRESULT secondInterface(vq::ComObject* object, const IID&, void** out, uintptr_t) {
  auto* manager = static_cast<Manager*>(object);
  if (!manager->hasSecondInterface()) {
    logCall("slot=0 interface=second result=" + hex(E_NOINTERFACE));
    return E_NOINTERFACE;
  }
  *out = static_cast<IDbCsiManagerSecond*>(manager);
  // The pointer handed out carries its own reference, which the caller releases.
  manager->InternalAddRef();
  logCall("slot=0 interface=second result=" + hex(S_OK));
  return S_OK;
}

}  // namespace

VQ_BEGIN_INTERFACE_MAP(CsiContext)
  VQ_INTERFACE_ENTRY(ICsiContext, IID_ICsiContext)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

void CsiContext::SetProperty(const std::u16string& name, const std::u16string& value) {
  std::lock_guard lock(mutex_);
  properties_[name] = value;
}

// Returns a copy, so the lock need not outlast the call. A missing name reads as an empty string,
// which CreateComponent takes to mean this computer.
std::u16string CsiContext::Property(const std::u16string& name) {
  std::lock_guard lock(mutex_);
  auto it = properties_.find(name);
  return it == properties_.end() ? std::u16string() : it->second;
}

VQ_BEGIN_INTERFACE_MAP(ProxyCreator)
  VQ_INTERFACE_ENTRY(IDbCsiProxyCreator, IID_IDbCsiProxyCreator)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

HRESULT ProxyCreator::CreateContext(IVQUnknown** context) {
  if (!context) return E_POINTER;
  auto* made = new CsiContext;
  // Holds the object during the query. The release below drops this reference, so after a success
  // only the caller's is left, and after a failure the object goes away.
  made->InternalAddRef();
  HRESULT r = made->QueryInterface(IID_IVQUnknown, reinterpret_cast<void**>(context));
  made->InternalRelease();
  logCall("slot=3 context result=" + hex(r));
  return r;
}

HRESULT ProxyCreator::SetContextProperty(IVQUnknown* context, const char16_t* name, const char16_t* value) {
  if (!context || !name) return E_INVALIDARG;
  ICsiContext* own = nullptr;
  // Only a context made here answers this private interface; an object from elsewhere is refused
  // with E_INVALIDARG.
  if (context->QueryInterface(IID_ICsiContext, reinterpret_cast<void**>(&own)) != S_OK) return E_INVALIDARG;
  // A null value is stored as an empty string, as building a string from null is not allowed.
  own->SetProperty(name, value ? value : u"");
  own->Release();
  logCall("slot=5 property=" + utf8(name) + " value=" + utf8(value) + " result=" + hex(S_OK));
  return S_OK;
}

HRESULT ProxyCreator::CreateComponent(const char16_t* progId, int32_t, const IID* iid, void** out,
                                      IVQUnknown* context) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::string server;
  ICsiContext* own = nullptr;
  // With no context, or a foreign one, `server` stays empty and the component is made on this
  // computer.
  if (context && context->QueryInterface(IID_ICsiContext, reinterpret_cast<void**>(&own)) == S_OK) {
    server = vqwin::to_utf8_replacing(own->Property(u"server"));
    own->Release();
  }
  // Remains the answer if the script forbids creation or the server is another computer; `*out` is
  // then still null.
  HRESULT r = E_FAIL;
  // Only this computer's components can be made; the script may refuse even those.
  if (!readSecurityScript().creationFails && (server.empty() || VQIsThisMyComputerA(server.c_str()))) {
    r = VQComCreateObjectByProgID(progId, nullptr, iid, out);
  }
  logCall("slot=8 component=" + utf8(progId) + " server=" + server + " result=" + hex(r));
  return r;
}

VQ_BEGIN_INTERFACE_MAP(Manager)
  VQ_INTERFACE_ENTRY(IDbCsiManager, IID_IDbCsiManager)
  VQ_RESOLVER_ENTRY(&IID_IDbCsiManagerSecond, &secondInterface)
  VQ_CHAIN_TO_OBJECT()
VQ_END_INTERFACE_MAP()

Manager::Manager() : script_(readSecurityScript()) {}

HRESULT Manager::Login(const char16_t* database, const char16_t* user, const char16_t* password, int32_t, int32_t,
                       int32_t, uint64_t* handle) {
  if (!handle) return E_POINTER;
  std::string db = utf8(database), name = utf8(user);
  HRESULT r = kLoginRefused;
  // The password is used for this comparison only and is left out of the log line below. On a
  // refusal `*handle` is not written.
  if (script_.grants(db, name, utf8(password))) {
    // Held over both the new number and its entry, so two logins at once cannot get the same
    // handle.
    std::lock_guard lock(mutex_);
    *handle = nextHandle_++;
    logins_[*handle] = {db, name};
    r = S_OK;
  }
  logCall("slot=3 database=" + db + " user=" + name + " result=" + hex(r));
  return r;
}

HRESULT Manager::Logout(uint64_t handle) {
  std::string line = "slot=7 handle=" + std::to_string(handle);
  {
    std::lock_guard lock(mutex_);
    // Erasing an unknown handle does nothing, so a second logout also answers S_OK.
    logins_.erase(handle);
  }
  logCall(line + " result=" + hex(S_OK));
  return S_OK;
}

HRESULT Manager::CheckAccess(uint64_t handle, int32_t, int32_t objectId, int32_t itemId, uint32_t mode) {
  LoggedIn login;
  bool known;
  {
    std::lock_guard lock(mutex_);
    auto it = logins_.find(handle);
    known = it != logins_.end();
    // Copied under the lock, so a logout on another thread cannot remove the entry while it is
    // being logged.
    if (known) login = it->second;
  }
  HRESULT r = E_INVALIDARG;
  if (known) {
    // The key is object, item, mode, in the script's order. With "refuse 7 2 1 0x80531389", the
    // check (7, 2, 1) answers 0x80531389 and (7, 2, 2) answers S_OK.
    auto refusal = script_.refusals.find({objectId, itemId, mode});
    r = refusal == script_.refusals.end() ? S_OK : static_cast<HRESULT>(refusal->second);
  }
  // For an unknown handle the database and user in this line are empty.
  logCall("slot=9 database=" + login.database + " user=" + login.user + " object=" + std::to_string(objectId) +
          " item=" + std::to_string(itemId) + " mode=" + std::to_string(mode) + " result=" + hex(r));
  return r;
}

}  // namespace velqor::dbsecurity
