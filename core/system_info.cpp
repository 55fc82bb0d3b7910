// VQGetSystemInfo over sysinfo, /proc and the address-space limit.
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/core_error.h"
#include "core/vq_system.h"

namespace {

// The user half of the x86-64 address space.
constexpr uint64_t kAddressSpace = uint64_t(1) << 47;

// The "<name>: <n> kB" line of a /proc file, in bytes.
std::optional<uint64_t> procKilobytes(const char* path, const char* name) {
  FILE* file = std::fopen(path, "re");
  if (!file) return std::nullopt;
  std::optional<uint64_t> bytes;
  char line[256];
  size_t length = std::strlen(name);
  while (std::fgets(line, sizeof line, file)) {
    unsigned long long kb = 0;
    // The colon must follow at once, so a longer name with the same beginning does not match.
    // Reading line[length] stays in bounds: after a full match it is at worst the terminator.
    if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
        std::sscanf(line + length + 1, "%llu", &kb) == 1) {
      bytes = uint64_t(kb) * 1024;
      break;
    }
  }
  std::fclose(file);
  return bytes;
}

}  // namespace

VQRESULT VQGetSystemInfo(void* record, uint32_t size) {
  if (!record || size < sizeof(VQSystemInfo)) return E_INVALIDARG;
  return vq::core::guarded([&]() -> VQRESULT {
    struct sysinfo si;
    if (sysinfo(&si) != 0) return E_FAIL;
    VQSystemInfo info{};
    info.totalPhysical = uint64_t(si.totalram) * si.mem_unit;
    // MemAvailable also counts memory the kernel can reclaim; plain free memory stands in when the
    // line cannot be read.
    info.availablePhysical =
        procKilobytes("/proc/meminfo", "MemAvailable").value_or(uint64_t(si.freeram) * si.mem_unit);
    info.totalVirtual = kAddressSpace;
    struct rlimit limit;
    // A limit can only lower the total: with 4 GiB set, the total is 4 GiB instead of 128 TiB.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      info.totalVirtual = std::min<uint64_t>(info.totalVirtual, limit.rlim_cur);
    uint64_t used = procKilobytes("/proc/self/status", "VmSize").value_or(0);
    // The subtraction is unsigned and would wrap if more were mapped than the limit now allows.
    info.availableVirtual = used < info.totalVirtual ? info.totalVirtual - used : 0;
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure, which becomes 1 here.
    info.processorCount = uint16_t(std::clamp<long>(processors, 1, 0xFFFF));
    // Copied last, so a failed call leaves the caller's record untouched.
    std::memcpy(record, &info, sizeof info);
    return 0;
  });
}
