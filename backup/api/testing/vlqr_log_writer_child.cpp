// A second process for the product log's cross-process tests, on the stand-in root of
// its environment:
//   vlqr_log_writer_child write <tag> <count>
//       opens the default product log as component "CHILD", writes the lines
//       "<tag> 0 xxx..." to "<tag> <count - 1> xxx..." and closes it; exit code 0
//       when every call succeeded. Each line is longer than the log writer's buffer
//       of 2048 bytes, so it reaches the file in more than one write.
//   vlqr_log_writer_child hold <semaphore name> <marker host path>
//       takes the unit of the cross-process semaphore `name` (the log's 8-bit path),
//       then creates the marker file and sleeps until it is killed, never giving the
//       unit back.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backup/api/vlqr_log.h"
#include "classlib/vqcl_init.h"
#include "core/vq_sync.h"

namespace {

constexpr size_t kPadding = 3000;

int writeLines(const char* tag, int count) {
  VlqrLogHandle* log = nullptr;
  if (VlqrLogOpen(&log, nullptr, u"CHILD", nullptr) != 0) return 2;
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    std::string line = std::string(tag) + " " + std::to_string(i) + " " + std::string(kPadding, 'x');
    if (VlqrLogWrite(log, 1, line.c_str()) != 0) ++failures;
  }
  VlqrLogClose(&log);
  return failures == 0 ? 0 : 3;
}

int holdForever(const char* name, const char* marker) {
  VQHANDLE semaphore = VQ_NO_HANDLE;
  if (VQSemaphoreCreate(1, name, VQ_SEMAPHORE_CROSS_PROCESS, &semaphore) != 0) return 2;
  if (VQSemaphoreWait(semaphore) != 0) return 3;
  FILE* file = std::fopen(marker, "w");
  if (!file) return 4;
  std::fclose(file);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  if (VQCLLibInit() != S_OK) return 1;
  int result = 1;
  if (std::strcmp(argv[1], "write") == 0) result = writeLines(argv[2], std::atoi(argv[3]));
  if (std::strcmp(argv[1], "hold") == 0) result = holdForever(argv[2], argv[3]);
  VQCLLibUninit();
  return result;
}
