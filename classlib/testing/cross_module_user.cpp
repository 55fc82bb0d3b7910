// The user fixture module: inspects, keeps and releases objects of another module.
#include "classlib/object.h"
#include "classlib/reference.h"
#include "classlib/string.h"
#include "classlib/testing/cross_module_fixture.h"
#include "classlib/vqcl_init.h"

namespace {

vq::Reference<vq::Object> g_held;

// Null comes back for a null pointer and also for an object that this module's RTTI does not
// recognise as a vq::Object.
vq::Object* asObject(IVQUnknown* object) { return object ? dynamic_cast<vq::Object*>(object) : nullptr; }

}  // namespace

HRESULT user_start() { return VQCLLibInit(); }
HRESULT user_stop() { return VQCLLibUninit(); }

IVQUnknown* user_new_plain() {
  auto* object = new vq::Object;
  object->AddRef();
  return static_cast<vq::ComObject*>(object);
}

// Answers 1 only when the cast succeeds and QueryInterface yields the same address as the path
// through vq::ComObject.
int32_t user_is_object(IVQUnknown* object) {
  vq::Object* found = asObject(object);
  if (!found) return 0;
  void* identity = nullptr;
  if (object->QueryInterface(IID_IVQUnknown, &identity) != S_OK) return 0;
  // The successful query added a reference; it goes back at once because only the address is
  // compared below.
  static_cast<IVQUnknown*>(identity)->Release();
  return identity == static_cast<IVQUnknown*>(static_cast<vq::ComObject*>(found)) ? 1 : 0;
}

// Copies at most size - 1 units and then a zero: with size 4, a text of 10 units gives 3 units and
// the terminator, and 3 is returned.
size_t user_to_string(IVQUnknown* object, char16_t* buffer, size_t size) {
  vq::Object* found = asObject(object);
  if (!found || !buffer || size == 0) return 0;
  vq::String text = found->toString();
  size_t length = static_cast<size_t>(text.getLength());
  if (length >= size) length = size - 1;
  const char16_t* data = text.getData();
  for (size_t i = 0; i < length; ++i) buffer[i] = data[i];
  buffer[length] = 0;
  return length;
}

int32_t user_hold(IVQUnknown* object) {
  vq::Object* found = asObject(object);
  // A null or unrecognised object still replaces the held one, so a call that answers 0 leaves
  // nothing held.
  g_held = found;
  return found ? 1 : 0;
}

void user_drop() { g_held = nullptr; }

uint32_t user_release(IVQUnknown* object) {
  vq::Object* found = asObject(object);
  return found ? found->Release() : 0;
}
