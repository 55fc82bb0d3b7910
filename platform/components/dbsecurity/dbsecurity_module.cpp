// libdbsecurity.so: the security components "Velqor.DatabaseCSIProxyCreator" and
// "Velqor.DatabaseCSIManager", served through the five exports of a component library.
#include "classlib/com_object.h"
#include "classlib/pcom/agg_object.h"
#include "classlib/pcom/cached_object.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/dll_exports.h"
#include "classlib/pcom/dll_module.h"
#include "platform/components/dbsecurity/security_objects.h"

namespace velqor::dbsecurity {
namespace {

template <class Class>
vq::pcom::ClassData row(const CLSID& clsid) {
  return {&clsid,
          &vq::pcom::AggObject<Class>::CreateInstance,
          &vq::pcom::CachedObject<>::CreateFactory,
          &Class::progID,
          &Class::description,
          &vq::ComObject::GetComVersionIndependentProgID,
          &vq::ComObject::GetComObjectVersion};
}

vq::pcom::ClassData g_classTable[] = {
    row<ProxyCreator>(CLSID_DbCsiProxyCreator),
    row<Manager>(CLSID_DbCsiManager),
    {},
};

// The last static object (dll_exports.h).
vq::pcom::DllModule g_module(g_classTable);

}  // namespace
}  // namespace velqor::dbsecurity

VQ_DLL_MODULE_EXPORTS(velqor::dbsecurity::g_module)
