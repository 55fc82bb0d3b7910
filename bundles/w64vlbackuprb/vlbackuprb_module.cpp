// libw64vlbackuprb.so: the message sets of the backup console program and of the
// event handler's file lists (VlBackupMsg, VlBackupAPIMsg, VlBackupCommonMsg), each
// in en_US and ja_JP, served as components through the five exports of a component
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

constinit const MessageEntry kVlBackupMsgEnUs[] = {
#include "bundles/w64vlbackuprb/vl_backup_msg_en_us.inc"
    {},
};
constinit const MessageEntry kVlBackupMsgJaJp[] = {
#include "bundles/w64vlbackuprb/vl_backup_msg_ja_jp.inc"
    {},
};
// Both classes of VlBackupAPIMsg serve the English texts.
constinit const MessageEntry kVlBackupAPIMsg[] = {
#include "bundles/w64vlbackuprb/vl_backup_api_msg_en_us.inc"
    {},
};
constinit const MessageEntry kVlBackupCommonMsgEnUs[] = {
#include "bundles/w64vlbackuprb/vl_backup_common_msg_en_us.inc"
    {},
};
constinit const MessageEntry kVlBackupCommonMsgJaJp[] = {
#include "bundles/w64vlbackuprb/vl_backup_common_msg_ja_jp.inc"
    {},
};

// {FCC26FE4-5F8C-46A9-A8E4-0E0E70CDE9B8}
constexpr CLSID CLSID_VlBackupMsgEnUs = {0xFCC26FE4, 0x5F8C, 0x46A9, {0xA8, 0xE4, 0x0E, 0x0E, 0x70, 0xCD, 0xE9, 0xB8}};
// {96BDA623-0775-49CB-8CD9-41012F1CBD58}
constexpr CLSID CLSID_VlBackupMsgJaJp = {0x96BDA623, 0x0775, 0x49CB, {0x8C, 0xD9, 0x41, 0x01, 0x2F, 0x1C, 0xBD, 0x58}};
// {4D06C54F-E31A-4291-A44C-4767D37EE92D}
constexpr CLSID CLSID_VlBackupAPIMsgEnUs = {0x4D06C54F, 0xE31A, 0x4291, {0xA4, 0x4C, 0x47, 0x67, 0xD3, 0x7E, 0xE9, 0x2D}};
// {ADEB5035-C5D5-400E-B462-B3F5526E62BF}
constexpr CLSID CLSID_VlBackupAPIMsgJaJp = {0xADEB5035, 0xC5D5, 0x400E, {0xB4, 0x62, 0xB3, 0xF5, 0x52, 0x6E, 0x62, 0xBF}};
// {4A1A730A-E29B-4EEC-B210-E81B1A92305D}
constexpr CLSID CLSID_VlBackupCommonMsgEnUs = {
    0x4A1A730A, 0xE29B, 0x4EEC, {0xB2, 0x10, 0xE8, 0x1B, 0x1A, 0x92, 0x30, 0x5D}};
// {83ED5C0B-C59A-47E7-80F6-B69332FEF297}
constexpr CLSID CLSID_VlBackupCommonMsgJaJp = {
    0x83ED5C0B, 0xC59A, 0x47E7, {0x80, 0xF6, 0xB6, 0x93, 0x32, 0xFE, 0xF2, 0x97}};

// Each class's map and lock: static objects made at library start-up.
SharedMessageMap g_vlBackupMsgEnUsMap(kVlBackupMsgEnUs);
SharedMessageMap g_vlBackupMsgJaJpMap(kVlBackupMsgJaJp);
SharedMessageMap g_vlBackupAPIMsgEnUsMap(kVlBackupAPIMsg);
SharedMessageMap g_vlBackupAPIMsgJaJpMap(kVlBackupAPIMsg);
SharedMessageMap g_vlBackupCommonMsgEnUsMap(kVlBackupCommonMsgEnUs);
SharedMessageMap g_vlBackupCommonMsgJaJpMap(kVlBackupCommonMsgJaJp);

constexpr BundleClass kVlBackupMsgEnUsClass{CLSID_VlBackupMsgEnUs, u"Velqor.VlBackupMsg.StringBundle.en_US",
                                            u"Velqor Services VlBackupMsg Resource Bundle - en_US", u"en_US",
                                            g_vlBackupMsgEnUsMap};
constexpr BundleClass kVlBackupMsgJaJpClass{CLSID_VlBackupMsgJaJp, u"Velqor.VlBackupMsg.StringBundle.ja_JP",
                                            u"Velqor Services VlBackupMsg Resource Bundle - ja_JP", u"ja_JP",
                                            g_vlBackupMsgJaJpMap};
constexpr BundleClass kVlBackupAPIMsgEnUsClass{CLSID_VlBackupAPIMsgEnUs, u"Velqor.VlBackupAPIMsg.StringBundle.en_US",
                                               u"Velqor Services VlBackupAPIMsg Resource Bundle - en_US", u"en_US",
                                               g_vlBackupAPIMsgEnUsMap};
constexpr BundleClass kVlBackupAPIMsgJaJpClass{CLSID_VlBackupAPIMsgJaJp, u"Velqor.VlBackupAPIMsg.StringBundle.ja_JP",
                                               u"Velqor Services VlBackupAPIMsg Resource Bundle - ja_JP", u"ja_JP",
                                               g_vlBackupAPIMsgJaJpMap};
constexpr BundleClass kVlBackupCommonMsgEnUsClass{
    CLSID_VlBackupCommonMsgEnUs, u"Velqor.VlBackupCommonMsg.StringBundle.en_US",
    u"Velqor Services VlBackupCommonMsg Resource Bundle - en_US", u"en_US", g_vlBackupCommonMsgEnUsMap};
constexpr BundleClass kVlBackupCommonMsgJaJpClass{
    CLSID_VlBackupCommonMsgJaJp, u"Velqor.VlBackupCommonMsg.StringBundle.ja_JP",
    u"Velqor Services VlBackupCommonMsg Resource Bundle - ja_JP", u"ja_JP", g_vlBackupCommonMsgJaJpMap};

using CVQRBVlBackupMsgen_US = MessageBundle<kVlBackupMsgEnUsClass>;
using CVQRBVlBackupMsgja_JP = MessageBundle<kVlBackupMsgJaJpClass>;
using CVQRBVlBackupAPIMsgen_US = MessageBundle<kVlBackupAPIMsgEnUsClass>;
using CVQRBVlBackupAPIMsgja_JP = MessageBundle<kVlBackupAPIMsgJaJpClass>;
using CVQRBVlBackupCommonMsgen_US = MessageBundle<kVlBackupCommonMsgEnUsClass>;
using CVQRBVlBackupCommonMsgja_JP = MessageBundle<kVlBackupCommonMsgJaJpClass>;

pcom::ClassData g_classTable[] = {
    bundleClassRow<CVQRBVlBackupMsgen_US>(),
    bundleClassRow<CVQRBVlBackupMsgja_JP>(),
    bundleClassRow<CVQRBVlBackupAPIMsgen_US>(),
    bundleClassRow<CVQRBVlBackupAPIMsgja_JP>(),
    bundleClassRow<CVQRBVlBackupCommonMsgen_US>(),
    bundleClassRow<CVQRBVlBackupCommonMsgja_JP>(),
    {},
};

// The last static object: VQ_DLL_MODULE_EXPORTS reports the library initialised
// after it and starts the class library before the first of them.
pcom::DllModule g_module(g_classTable);

}  // namespace
}  // namespace vq::bundles

VQ_DLL_MODULE_EXPORTS(vq::bundles::g_module)
