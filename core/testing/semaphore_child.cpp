// Helper program of the core's cross-process semaphore test. It meets the test's
// semaphores through the core (flag 2), in the stand-in root it inherits
// (KORDB_ROOT). Mode:
//   wait-then-post TAKE GIVE   wait for a unit of TAKE, then post one to GIVE
// Exit codes: 0 done, 2 bad arguments, 3 + the step that failed (its code on stderr).
#include <cstdio>
#include <cstring>

#include "core/vq_sync.h"

namespace {

int fail(int step, const char* what, VQRESULT code) {
  std::fprintf(stderr, "core_semaphore_child: %s failed, 0x%08X\n", what, static_cast<unsigned>(code));
  return 3 + step;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "wait-then-post") != 0) return 2;
  VQHANDLE take = VQ_NO_HANDLE;
  VQHANDLE give = VQ_NO_HANDLE;
  // The counts only apply when the parent has not made them yet.
  if (VQRESULT r = VQSemaphoreCreate(0, argv[2], VQ_SEMAPHORE_CROSS_PROCESS, &take); r < 0) {
    return fail(0, "VQSemaphoreCreate(TAKE)", r);
  }
  if (VQRESULT r = VQSemaphoreCreate(0, argv[3], VQ_SEMAPHORE_CROSS_PROCESS, &give); r < 0) {
    return fail(1, "VQSemaphoreCreate(GIVE)", r);
  }
  if (VQRESULT r = VQSemaphoreWait(take); r < 0) return fail(2, "VQSemaphoreWait", r);
  if (VQRESULT r = VQSemaphorePost(give); r < 0) return fail(3, "VQSemaphorePost", r);
  VQSemaphoreDestroy(take);
  VQSemaphoreDestroy(give);
  return 0;
}
