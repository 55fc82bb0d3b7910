// libw64vcderb.so: the message set "Vaultcore" of the client cache engine (its messages
// and the display names of its settings), in en_US, served as a component through the
// five exports of a component library. Contains its own copy of the class library.
#include "bundles/common/bundle_class.h"
#include "bundles/common/message_bundle.h"
#include "bundles/common/message_entry.h"
#include "bundles/common/shared_message_map.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/dll_exports.h"
#include "classlib/pcom/dll_module.h"

namespace vq::bundles {
namespace {

constinit const MessageEntry kVaultcoreEnUs[] = {
#include "bundles/vcderb/vcde_str_en_us.inc"
    {},
};

// {397C0010-3C37-4BBE-8782-44AF8EA058BD}
constexpr CLSID CLSID_VaultcoreEnUs = {0x397C0010, 0x3C37, 0x4BBE, {0x87, 0x82, 0x44, 0xAF, 0x8E, 0xA0, 0x58, 0xBD}};

SharedMessageMap g_vaultcoreEnUsMap(kVaultcoreEnUs);

constexpr BundleClass kVaultcoreEnUsClass{CLSID_VaultcoreEnUs, u"Velqor.Vaultcore.StringBundle.en_US",
                                          u"Velqor Services Vaultcore Resource Bundle - en_US", u"en_US",
                                          g_vaultcoreEnUsMap};

using CVQRBVaultcoreen_US = MessageBundle<kVaultcoreEnUsClass>;

pcom::ClassData g_classTable[] = {
    bundleClassRow<CVQRBVaultcoreen_US>(),
    {},
};

// The last static object: VQ_DLL_MODULE_EXPORTS reports the library initialised
// after it and starts the class library before the first of them.
pcom::DllModule g_module(g_classTable);

}  // namespace
}  // namespace vq::bundles

VQ_DLL_MODULE_EXPORTS(vq::bundles::g_module)
