// Fuzz entry for the engine's management service: any bytes as the payload of a kind-2
// frame, served over an empty cursor list, record calls that find no dbnames.cfg and
// refuse to make one, and a simulated server "FUZZ" with its memory stores. Only a
// well-formed reply may come out: a status word, then nothing or one field list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/vcde/wire/frame.h"
#include "platform/vcde/zmi/simulated_servers.h"
#include "platform/vcde/zmi/zmi_fields.h"
#include "platform/vcde/zmi/zmi_service.h"
#include "platform/win32/testing/temp_root.h"

namespace {

class NoCursors final : public vcde::OpenCursorSource {
 public:
  std::vector<std::u16string> openCursorPaths() const override { return {u"C:\\DATA\\ONE.DAT"}; }
};

// Opens find no file (12) and creates find no folder (35).
class NoFile final : public vcde::zmi::RecordCalls {
 public:
  vcde::wire::RecordReply call(const vcde::wire::RecordRequest& request) override {
    vcde::wire::RecordReply reply;
    reply.status = request.op == 14 ? 35 : 12;
    return reply;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vqwin::testing::TempRoot root;
  static const bool added = [] {
    vcde::zmi::simulatedServers().add("FUZZ", {});
    return true;
  }();
  (void)added;
  NoCursors cursors;
  NoFile records;
  std::vector<uint8_t> reply = vcde::serveManagementRequest(std::span<const uint8_t>(data, size), cursors, &records);
  if (reply.size() < 4) std::abort();
  uint32_t code = size >= 4 ? vcde::wire::getU32(data) : 0;
  if (reply.size() > 4 && code >= 10 && !vcde::zmi::parseFields(std::span<const uint8_t>(reply).subspan(4))) {
    std::abort();
  }
  return 0;
}
