// libw64swehrb.so: the message set of the event handler's log (VlBackupEHMsg) in
// en_US and ja_JP, served as components through the five exports of a component
// library. Contains its own copy of the class library.
#include "bundles/common/bundle_class.h"
#include "bundles/common/message_bundle.h"
#include "bundles/common/message_entry.h"
#include "bundles/common/shared_message_map.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/dll_exports.h"
#include "classlib/pcom/dll_module.h"

namespace vq::bundles {
namespace {

constinit const MessageEntry kVlBackupEHMsgEnUs[] = {
#include "bundles/w64swehrb/vl_backup_eh_msg_en_us.inc"
    {},
};
constinit const MessageEntry kVlBackupEHMsgJaJp[] = {
#include "bundles/w64swehrb/vl_backup_eh_msg_ja_jp.inc"
    {},
};

// {0300CB6A-A77F-4377-94BF-A8122361F6D2}
constexpr CLSID CLSID_VlBackupEHMsgEnUs = {0x0300CB6A, 0xA77F, 0x4377, {0x94, 0xBF, 0xA8, 0x12, 0x23, 0x61, 0xF6, 0xD2}};
// {D9504BC6-495F-42E8-958F-AF9EEE897769}
constexpr CLSID CLSID_VlBackupEHMsgJaJp = {0xD9504BC6, 0x495F, 0x42E8, {0x95, 0x8F, 0xAF, 0x9E, 0xEE, 0x89, 0x77, 0x69}};

// Each class's map and lock: static objects made at library start-up.
SharedMessageMap g_vlBackupEHMsgEnUsMap(kVlBackupEHMsgEnUs);
SharedMessageMap g_vlBackupEHMsgJaJpMap(kVlBackupEHMsgJaJp);

constexpr BundleClass kVlBackupEHMsgEnUsClass{CLSID_VlBackupEHMsgEnUs, u"Velqor.VlBackupEHMsg.StringBundle.en_US",
                                              u"Velqor Services VlBackupEHMsg Resource Bundle - en_US", u"en_US",
                                              g_vlBackupEHMsgEnUsMap};
constexpr BundleClass kVlBackupEHMsgJaJpClass{CLSID_VlBackupEHMsgJaJp, u"Velqor.VlBackupEHMsg.StringBundle.ja_JP",
                                              u"Velqor Services VlBackupEHMsg Resource Bundle - ja_JP", u"ja_JP",
                                              g_vlBackupEHMsgJaJpMap};

using CVQRBVlBackupEHMsgen_US = MessageBundle<kVlBackupEHMsgEnUsClass>;
using CVQRBVlBackupEHMsgja_JP = MessageBundle<kVlBackupEHMsgJaJpClass>;

pcom::ClassData g_classTable[] = {
    bundleClassRow<CVQRBVlBackupEHMsgen_US>(),
    bundleClassRow<CVQRBVlBackupEHMsgja_JP>(),
    {},
};

// The last static object: VQ_DLL_MODULE_EXPORTS reports the library initialised
// after it and starts the class library before the first of them.
pcom::DllModule g_module(g_classTable);

}  // namespace
}  // namespace vq::bundles

VQ_DLL_MODULE_EXPORTS(vq::bundles::g_module)
