// libw64copybookexecmsgrb.so: the message set of the copybook executor
// (COPYBOOKEXECMSG) in en_US and ja_JP, served as components through the five
// exports of a component library; the ja_JP class has the en_US bundle as its parent.
// Imports the shared class library.
#include "bundles/common/bundle_class.h"
#include "bundles/common/message_bundle.h"
#include "bundles/common/message_entry.h"
#include "bundles/common/shared_message_map.h"
#include "classlib/pcom/class_data.h"
#include "classlib/pcom/dll_exports.h"
#include "classlib/pcom/dll_module.h"

namespace vq::bundles {
namespace {

constinit const MessageEntry kCopybookExecMsgEnUs[] = {
#include "bundles/w64copybookexecmsgrb/copybookexecmsg_en_us.inc"
    {},
};
constinit const MessageEntry kCopybookExecMsgJaJp[] = {
#include "bundles/w64copybookexecmsgrb/copybookexecmsg_ja_jp.inc"
    {},
};

// {AE418344-7616-4624-BFB3-F6BE7108EC86}
constexpr CLSID CLSID_CopybookExecMsgEnUs = {
    0xAE418344, 0x7616, 0x4624, {0xBF, 0xB3, 0xF6, 0xBE, 0x71, 0x08, 0xEC, 0x86}};
// {01F8C716-BC80-4B18-906E-168D8296BB61}
constexpr CLSID CLSID_CopybookExecMsgJaJp = {
    0x01F8C716, 0xBC80, 0x4B18, {0x90, 0x6E, 0x16, 0x8D, 0x82, 0x96, 0xBB, 0x61}};

// Each class's map and lock: static objects made at library start-up.
SharedMessageMap g_copybookExecMsgEnUsMap(kCopybookExecMsgEnUs);
SharedMessageMap g_copybookExecMsgJaJpMap(kCopybookExecMsgJaJp);

constexpr BundleClass kCopybookExecMsgEnUsClass{
    CLSID_CopybookExecMsgEnUs, u"Velqor.COPYBOOKEXECMSG.StringBundle.en_US",
    u"Velqor Services COPYBOOKEXECMSG Resource Bundle - en_US", u"en_US", g_copybookExecMsgEnUsMap};
constexpr BundleClass kCopybookExecMsgJaJpClass{
    CLSID_CopybookExecMsgJaJp, u"Velqor.COPYBOOKEXECMSG.StringBundle.ja_JP",
    u"Velqor Services COPYBOOKEXECMSG Resource Bundle - ja_JP", u"ja_JP", g_copybookExecMsgJaJpMap,
    u"COPYBOOKEXECMSG"};

using CVQRBCOPYBOOKEXECMSGen_US = MessageBundle<kCopybookExecMsgEnUsClass>;
using CVQRBCOPYBOOKEXECMSGja_JP = MessageBundle<kCopybookExecMsgJaJpClass>;

pcom::ClassData g_classTable[] = {
    bundleClassRow<CVQRBCOPYBOOKEXECMSGen_US>(),
    bundleClassRow<CVQRBCOPYBOOKEXECMSGja_JP>(),
    {},
};

// The last static object: VQ_DLL_MODULE_EXPORTS reports the library initialised
// after it and starts the class library before the first of them.
pcom::DllModule g_module(g_classTable);

}  // namespace
}  // namespace vq::bundles

VQ_DLL_MODULE_EXPORTS(vq::bundles::g_module)
