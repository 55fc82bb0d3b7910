// libw64copybookexec100.so: the copybook executor component "Velqor.CopybookExec",
// served through the five exports of a component library.
#include "classlib/pcom/agg_object.h"
#include "classlib/pcom/cached_object.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/dll_exports.h"
#include "classlib/pcom/dll_module.h"
#include "copybook/exec/copybook_exec.h"

namespace {

vq::pcom::ClassData g_classTable[] = {
    {&CLSID_CopybookExec, &vq::pcom::AggObject<CopybookExec>::CreateInstance, &vq::pcom::CachedObject<>::CreateFactory,
     &CopybookExec::progID, &CopybookExec::description, &CopybookExec::versionIndependentProgID,
     &CopybookExec::version},
    {},
};

// The last static object (dll_exports.h).
vq::pcom::DllModule g_module(g_classTable);

}  // namespace

VQ_DLL_MODULE_EXPORTS(g_module)
