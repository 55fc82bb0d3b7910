#include "copybook/exec/copybook_exec.h"

#include "copybook/exec/schema_executor.h"
#include "copybook/support/message_bundle.h"
#include "core/vq_com.h"
#include "core/vq_string.h"

namespace {

constexpr int32_t kUnknownError = -1;

int32_t comMalloc(uint32_t size, void** block) { return VQComMalloc(size, block); }

}  // namespace

VQ_BEGIN_INTERFACE_MAP(CopybookExec)
  VQ_INTERFACE_ENTRY(ICopybookExecutor, IID_ICopybookExecutor)
VQ_END_INTERFACE_MAP()

void CopybookExec::copyMessage(const vq::String& text, char** message, Allocator allocate) {
  const char* bytes = text.getBytes();
  *message = nullptr;
  // Checked: a failed allocation must not be written through.
  if (allocate(VQStrLenA_32(bytes) + 1, reinterpret_cast<void**>(message)) < 0 || !*message) {
    *message = nullptr;
    return;
  }
  VQStrCpyA(*message, bytes);
}

int32_t CopybookExec::Execute(IExecSession* session, IExecDatabase* database, const char* path, int32_t* status,
                              char** message) {
  int32_t result = kCopybookExecFailed;
  // No exception crosses the component boundary: what the run does not turn into its
  // result (memory exhaustion on the way) ends here as a failure.
  try {
    int16_t done = 0;
    vq::String text;
    {
      CSchemaExecutor run(vq::String(path ? path : "", -1, nullptr), session, database);
      done = run.run();
      text = run.getMessage();
    }
    if (done == 1) {
      result = 0;
    } else if (message) {
      copyMessage(text, message, &comMalloc);
    }
  } catch (...) {
    result = kCopybookExecFailed;
    if (message) {
      try {
        vq::String text;
        CMessageBundle().getExecMessage(kUnknownError, text);
        copyMessage(text, message, &comMalloc);
      } catch (...) {
        *message = nullptr;
      }
    }
  }
  if (status) *status = result;
  return result;
}
