// The test bundle library libcopybook_vlmsg_test_bundle.so: the product's general
// message set "VLMSG" in en_US ("Velqor.VLMSG.StringBundle.en_US"), which the system
// itself does not ship, with a few texts of our own, made with the bundle machinery
// of the bundle libraries. Registered by the tests that want it.
#pragma once

namespace copybook::testing {

inline constexpr char kVlmsgBundleLibrary[] = "libcopybook_vlmsg_test_bundle.so";

inline constexpr char16_t kVlmsgKeyN1303[] = u"VQ_MSG_N1303";
inline constexpr char16_t kVlmsgTextN1303[] = u"Test status -1303: the table is locked.";
inline constexpr char16_t kVlmsgKey5211[] = u"VQ_MSG_5211";
inline constexpr char16_t kVlmsgText5211[] = u"Test status 5211: a positive status.";

}  // namespace copybook::testing
