// The maker fixture module: makes objects that other modules use and release.
#include <atomic>

#include "classlib/object.h"
#include "classlib/pcom/module.h"
#include "classlib/testing/cross_module_fixture.h"
#include "classlib/vqcl_init.h"

namespace {

// Counts only Tracked objects; it is atomic, so a last release on another thread still leaves the
// count right.
std::atomic<int32_t> g_live{0};
vq::pcom::Module g_module;

class Tracked : public vq::Object {
 public:
  Tracked() { ++g_live; }
  ~Tracked() override { --g_live; }
  // Fixed answers that ignore the other object's content: 42 for a non-null pointer, -42 for null,
  // so a result shows that this override ran.
  int32_t compareTo(const vq::Object* other) const override { return other ? 42 : -42; }
};

}  // namespace

HRESULT maker_start() { return VQCLLibInit(); }
HRESULT maker_stop() { return VQCLLibUninit(); }

IVQUnknown* maker_new_plain() {
  auto* object = new vq::Object;
  object->AddRef();
  return static_cast<vq::ComObject*>(object);
}

IVQUnknown* maker_new_tracked() {
  auto* object = new Tracked;
  // The owner is set before the pointer is handed out, so no caller sees a Tracked object without
  // its module.
  object->setOwnerModule(&g_module);
  object->AddRef();
  return static_cast<vq::ComObject*>(object);
}

int32_t maker_live() { return g_live.load(); }
int32_t maker_module_locks() { return g_module.getLockCount(); }
