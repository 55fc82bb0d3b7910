// Bad input: engine errors composed from any status (the first 4 bytes) and any
// extended text (the rest, up to the library's 5,120 bytes, unterminated at the
// limit): no crash, and the text before the status text and context never ends with a
// line end, a carriage return, a blank or a period.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "components/rec/rec_errors.h"
#include "components/rec/testing/recording_recmgr.h"
#include "components/rec/testing/test_components.h"
#include "platform/vcl/forms/form.h"

namespace {

constexpr size_t kTextRoom = 5120;

void Compose(int32_t status, const uint8_t* text, size_t length) {
  vlrec::testing::RecordingRecmgr recorder;
  recorder.Script("RovaGetExtErrStr", 0, 0, [&](std::span<void* const> out) {
    char* buffer = static_cast<char*>(out[0]);
    std::memcpy(buffer, text, length);
    if (length < kTextRoom) buffer[length] = '\0';
  });
  const vlrec::EVlRecmgrEngineError error(nullptr, status, 0, 0);
  const vcl::String suffix = vlrec::moreErrInfo(status, nullptr);
  const vcl::String& message = error.Message();
  if (message.size() < suffix.size() || message.compare(message.size() - suffix.size(), suffix.size(), suffix) != 0) {
    std::abort();
  }
  vcl::String lead = message.substr(0, message.size() - suffix.size());
  if (lead.ends_with(u". ")) lead.resize(lead.size() - 2);
  if (lead.empty()) std::abort();
  const char16_t last = lead.back();
  if (last == u'\n' || last == u'\r' || last == u' ' || last == u'.') std::abort();

  // The same with a component whose context follows.
  vcl::TForm* form = vcl::New<vcl::TForm>(nullptr);
  form->SetName(u"Form1");
  auto* table = vcl::New<vlrec::testing::TTestRecTable>(form);
  table->SetName(u"Orders1");
  table->TableName = u"ORDERS";
  const vlrec::EVlRecmgrEngineError named(table, status, 1, 0);
  if (!named.Message().ends_with(u"Component is Orders1, owned by Form1")) std::abort();
  vcl::Free(form);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int32_t status = 0;
  std::memcpy(&status, data, sizeof status);
  const size_t length = size - 4 > kTextRoom ? kTextRoom : size - 4;
  Compose(status, data + 4, length);
  return 0;
}
