// VQGetHostNameA and VQIsThisMyComputerA/W: this computer's name in 8-bit text, and the
// test whether a name designates this computer.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/core_error.h"
#include "core/vq_environment.h"
#include "core/vq_string.h"

namespace {

using vq::core::guarded;

// One byte less than the zeroed buffer is offered, so the text is terminated even if a long name
// is cut. On failure the result is empty, which same_name never matches.
std::string full_host_name() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return std::string(host, strnlen(host, sizeof host));
}

// The text forms of this computer's own addresses.
std::vector<std::string> own_addresses() {
  // The loopback forms are listed up front, so they are known even when the interfaces cannot be
  // read.
  std::vector<std::string> out{"127.0.0.1", "::1"};
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // getifaddrs may report an interface without an address.
    if (!a->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text, sizeof text);
    } else {
      continue;
    }
    out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

// The lengths must agree before the caseless comparison, so "host" does not match "hostx". An
// empty own name matches nothing.
bool same_name(const std::string& a, const char* b) {
  return !a.empty() && a.size() == std::strlen(b) && VQStrNICmpA(a.c_str(), b, a.size()) == 0;
}

}  // namespace

VQRESULT VQGetHostNameA(char* buffer, uint32_t size) {
  if (!buffer || size == 0) return E_INVALIDARG;
  buffer[0] = 0;
  char16_t wide[40];
  if (VQRESULT r = VQGetHostName(wide, 40); r < 0) return r;
  // The count leaves out the terminator, hence `>=` below: a five-letter name needs a size of at
  // least 6. Text that cannot be converted counts as SIZE_MAX and is refused by the same test.
  size_t needed = VQUnicodeToAnsi(nullptr, wide, 0);
  if (needed >= size) return VQ_E_BUFFER_TOO_SMALL;
  VQUnicodeToAnsi(buffer, wide, size);
  return 0;
}

int32_t VQIsThisMyComputerA(const char* name) {
  if (!name || !*name) return 0;
  VQRESULT found = guarded([&]() -> VQRESULT {
    std::string host = full_host_name();
    char computer[64];
    if (VQGetHostNameA(computer, sizeof computer) < 0) computer[0] = 0;
    // The short name is the part before the first dot, "pc" for "pc.lan". Without a dot, find
    // gives npos and substr keeps the whole name.
    for (const std::string& own : {host, host.substr(0, host.find('.')), std::string(computer), std::string("localhost")}) {
      if (same_name(own, name)) return 1;
    }
    // Addresses are compared as text and are gathered only when no name has matched.
    for (const std::string& address : own_addresses()) {
      if (same_name(address, name)) return 1;
    }
    return 0;
  });
  // Only a positive result means a match; an error code is negative and counts as "not this
  // computer".
  return found > 0 ? 1 : 0;
}

int32_t VQIsThisMyComputerW(const char16_t* name) {
  if (!name || !*name) return 0;
  VQRESULT found = guarded([&]() -> VQRESULT {
    size_t bytes = VQUnicodeToAnsi(nullptr, name, 0);
    // Must come before the allocation, since SIZE_MAX + 1 would wrap to zero.
    if (bytes == SIZE_MAX) return 0;  // an unpaired surrogate names no computer
    std::string text(bytes + 1, '\0');
    VQUnicodeToAnsi(text.data(), name, text.size());
    return VQIsThisMyComputerA(text.c_str());
  });
  return found > 0 ? 1 : 0;
}
