// libdbutility.so: the "Velqor.DBUtility" component, served through the five exports of
// a component library.
#include "classlib/com_object.h"
#include "classlib/pcom/agg_object.h"
#include "classlib/pcom/cached_object.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/dll_exports.h"
#include "classlib/pcom/dll_module.h"
#include "platform/components/dbutility/uri_builder.h"

namespace velqor::dbutility {
namespace {

vq::pcom::ClassData g_classTable[] = {
    {&CLSID_DbUtility, &vq::pcom::AggObject<DbUtility>::CreateInstance, &vq::pcom::CachedObject<>::CreateFactory,
     &DbUtility::progID, &DbUtility::description, &vq::ComObject::GetComVersionIndependentProgID,
     &vq::ComObject::GetComObjectVersion},
    {},
};

// The last static object (dll_exports.h).
vq::pcom::DllModule g_module(g_classTable);

}  // namespace
}  // namespace velqor::dbutility

VQ_DLL_MODULE_EXPORTS(velqor::dbutility::g_module)
