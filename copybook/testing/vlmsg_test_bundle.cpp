// The VLMSG test bundle library (see vlmsg_test_bundle.h).
#include "copybook/testing/vlmsg_test_bundle.h"

#include "bundles/common/bundle_class.h"
#include "bundles/common/message_bundle.h"
#include "bundles/common/message_entry.h"
#include "bundles/common/shared_message_map.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/dll_exports.h"
#include "classlib/pcom/dll_module.h"

namespace copybook::testing {
namespace {

// The keys and texts repeat the constants of the header that tests compare with, so change both
// together. Being constinit, the table is complete before any constructor at load time runs, such
// as that of the map below.
constinit const vq::bundles::MessageEntry kVlmsgEnUs[] = {
    {vqStrLit(u"VQ_MSG_N1303"), vqStrLit(u"Test status -1303: the table is locked.")},
    {vqStrLit(u"VQ_MSG_5211"), vqStrLit(u"Test status 5211: a positive status.")},
    {},
};

// {5B0E7C2A-3D41-4F86-A1C9-7E2D08B64F15}
constexpr CLSID CLSID_VlmsgTestEnUs = {0x5B0E7C2A, 0x3D41, 0x4F86, {0xA1, 0xC9, 0x7E, 0x2D, 0x08, 0xB6, 0x4F, 0x15}};

vq::bundles::SharedMessageMap g_vlmsgMap(kVlmsgEnUs);

// Must stay constexpr to serve as the template argument below. It can refer to the map, which is
// no constant itself, because the map has static storage and so a fixed address.
constexpr vq::bundles::BundleClass kVlmsgEnUsClass{CLSID_VlmsgTestEnUs, u"Velqor.VLMSG.StringBundle.en_US",
                                                   u"Velqor Services VLMSG Resource Bundle - en_US", u"en_US",
                                                   g_vlmsgMap};

using VlmsgTestBundle = vq::bundles::MessageBundle<kVlmsgEnUsClass>;

vq::pcom::ClassData g_classTable[] = {
    vq::bundles::bundleClassRow<VlmsgTestBundle>(),
    {},
};

vq::pcom::DllModule g_module(g_classTable);

}  // namespace
}  // namespace copybook::testing

VQ_DLL_MODULE_EXPORTS(copybook::testing::g_module)
