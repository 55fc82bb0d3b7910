/*
 * Turns a class identifier into its text form and, from that text, into the class's key path,
 * which classKey places under the classes root.
 */
#include "classlib/pcom/class_keys.h"

#include "classlib/result_exception.h"
#include "core/vq_com.h"
#include "core/vq_registry.h"

namespace vq::pcom::detail {

String classIdText(const CLSID& clsid) {
  char16_t text[VQ_GUID_BUFFER_SIZE];
  check(VQComStringFromGUID(&clsid, text, VQ_GUID_BUFFER_SIZE));
  return String(text);
}

util::RegistryKey classKey(const CLSID& clsid) {
  String path(u"CLSID\\");
  path.append(classIdText(clsid));
  return util::RegistryKey(VQ_REG_CLASSES_ROOT, path);
}

}  // namespace vq::pcom::detail
