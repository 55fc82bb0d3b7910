// libvqsaxreader.so: the SAX XML reader component over Xerces-C, served through the
// five exports of a component library. Its one class has no program identifier: it
// is created by its class identifier.
#include "classlib/pcom/cached_object.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/dll_exports.h"
#include "classlib/pcom/dll_module.h"
#include "classlib/pcom/object_creator.h"
#include "platform/saxreader/ivq_sax.h"
#include "platform/saxreader/sax_xml_reader.h"

namespace vqsax {
namespace {

const char16_t* noText() { return nullptr; }
const char16_t* description() { return u"Velqor SAX XML Reader"; }

vq::pcom::ClassData g_classTable[] = {
    {&CLSID_VQSaxXmlReader, &vq::pcom::ObjectCreator<SaxXmlReader>::CreateInstance,
     &vq::pcom::CachedObject<>::CreateFactory, &noText, &description, &noText, &noText},
    {},
};

vq::pcom::DllModule g_module(g_classTable);

}  // namespace
}  // namespace vqsax

VQ_DLL_MODULE_EXPORTS(vqsax::g_module)
