/*
 * Lists the bundle classes the tests expect and derives each class's other forms from its row:
 * program identifier, description and title are joined from set and locale, the binary CLSID is
 * parsed from its text. Tests index the list alongside their own vectors, so its order must stay
 * fixed while they run.
 */
#include "bundles/common/testing/bundle_classes.h"

#include <cstdlib>
#include <string>

#include "platform/win32/utf.h"

namespace vq::bundles::testing {

const std::vector<ExpectedClass>& expectedClasses() {
  // Built once, on the first call; initialization of a local static is thread-safe, so test
  // threads may call this together.
  static const std::vector<ExpectedClass> classes = {
      {"libw64vlbackuprb.so", u"VlBackupMsg", u"en_US", u"{FCC26FE4-5F8C-46A9-A8E4-0E0E70CDE9B8}"},
      {"libw64vlbackuprb.so", u"VlBackupMsg", u"ja_JP", u"{96BDA623-0775-49CB-8CD9-41012F1CBD58}"},
      {"libw64vlbackuprb.so", u"VlBackupAPIMsg", u"en_US", u"{4D06C54F-E31A-4291-A44C-4767D37EE92D}"},
      {"libw64vlbackuprb.so", u"VlBackupAPIMsg", u"ja_JP", u"{ADEB5035-C5D5-400E-B462-B3F5526E62BF}"},
      {"libw64vlbackuprb.so", u"VlBackupCommonMsg", u"en_US", u"{4A1A730A-E29B-4EEC-B210-E81B1A92305D}"},
      {"libw64vlbackuprb.so", u"VlBackupCommonMsg", u"ja_JP", u"{83ED5C0B-C59A-47E7-80F6-B69332FEF297}"},
      {"libw64swehrb.so", u"VlBackupEHMsg", u"en_US", u"{0300CB6A-A77F-4377-94BF-A8122361F6D2}"},
      {"libw64swehrb.so", u"VlBackupEHMsg", u"ja_JP", u"{D9504BC6-495F-42E8-958F-AF9EEE897769}"},
      {"libw64copybookexecmsgrb.so", u"COPYBOOKEXECMSG", u"en_US", u"{AE418344-7616-4624-BFB3-F6BE7108EC86}"},
      {"libw64copybookexecmsgrb.so", u"COPYBOOKEXECMSG", u"ja_JP", u"{01F8C716-BC80-4B18-906E-168D8296BB61}"},
      {"libw64vcderb.so", u"Vaultcore", u"en_US", u"{397C0010-3C37-4BBE-8782-44AF8EA058BD}"},
  };
  return classes;
}

std::u16string ExpectedClass::progID() const { return u"Velqor." + std::u16string(set) + u".StringBundle." + locale; }

std::u16string ExpectedClass::description() const {
  return u"Velqor Services " + std::u16string(set) + u" Resource Bundle - " + locale;
}

CLSID ExpectedClass::id() const {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  const std::string text = vqwin::to_utf8_replacing(clsid);
  // Offsets count from the opening brace at 0, so the groups start at 1, 10, 15, 20 and 25, with
  // dashes between them.
  auto hex = [&](size_t at, size_t digits) { return std::strtoull(text.substr(at, digits).c_str(), nullptr, 16); };
  CLSID id{};
  id.Data1 = static_cast<uint32_t>(hex(1, 8));
  id.Data2 = static_cast<uint16_t>(hex(10, 4));
  id.Data3 = static_cast<uint16_t>(hex(15, 4));
  id.Data4[0] = static_cast<uint8_t>(hex(20, 2));
  id.Data4[1] = static_cast<uint8_t>(hex(22, 2));
  // The last group fills Data4[2] to Data4[7]: i = 0 reads at offset 25, i = 5 at 35.
  for (size_t i = 0; i < 6; ++i) id.Data4[2 + i] = static_cast<uint8_t>(hex(25 + 2 * i, 2));
  return id;
}

// Joined with an underscore, as in VlBackupMsg_en_US, because gtest accepts only letters, digits
// and underscores in parameter names.
std::string ExpectedClass::title() const { return vqwin::to_utf8_replacing(std::u16string(set) + u"_" + locale); }

}  // namespace vq::bundles::testing
