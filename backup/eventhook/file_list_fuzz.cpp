// Fuzz entry for CFileList: outside bytes (an engine reply) go through addList, the
// iterator walks them raw and in both byte forms, and removeDuplicates passes every
// entry through the path parser. Only the class library's exceptions may come out.
#include <cstddef>
#include <cstdint>

#include "backup/eventhook/file_list.h"
#include "classlib/exception.h"
#include "classlib/vqcl_init.h"

namespace {

void walk(const uint8_t* bytes, int32_t length) {
  CFileList::CBytesIter entries(bytes, length);
  while (entries.next()) {
    // Touch every byte of the name, so that a wrong bound shows.
    volatile uint8_t sum = 0;
    for (int32_t i = 0; i < entries.getNameLength(); ++i) sum = uint8_t(sum + uint8_t(entries.getName()[i]));
    (void)entries.getStatus();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = VQCLLibInit() == 0;
  if (!started || size == 0 || size > INT32_MAX) return 0;
  // The first byte is the status room; the rest is the list.
  const int32_t room = data[0] % 16;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const int32_t length = static_cast<int32_t>(size - 1);
  walk(data + 1, length);
  try {
    CFileList list;
    list.addList(text, length);
    list.setStatusRoom(room);
    walk(list.getData(), list.getDataLength());
    walk(list.getUtf8Data(), list.getUtf8Length());
    list.removeDuplicates();
    walk(list.getData(), list.getDataLength());
  } catch (const vq::Exception&) {
    // Bad text and bad paths are refused by exception; that is the contract.
  }
  return 0;
}
