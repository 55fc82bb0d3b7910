// Bytes from outside: request frames the host decodes, and machine.conf.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/ksim/host/host_protocol.h"
#include "platform/ksim/host/machine_conf.h"

// Feeds one input to three decoders in turn; a broken rule traps, which the fuzzer records as a
// crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  if (const auto request = ksim::host::DecodeRequest(bytes)) {
    // A decoded request has to survive encoding and decoding again with its name and operation
    // unchanged.
    const auto again = ksim::host::DecodeRequest(ksim::host::EncodeRequest(*request));
    if (!again || again->name != request->name || again->operation != request->operation) __builtin_trap();
  }
  if (const auto answer = ksim::host::DecodeAnswer(bytes)) {
    // The length alone is compared, so an accepted answer with unread bytes at its end would trap.
    if (ksim::host::EncodeAnswer(*answer).size() != size) __builtin_trap();
  }
  std::string error;
  if (const auto conf = ksim::host::ParseMachineConf(std::string_view(reinterpret_cast<const char*>(data), size), error)) {
    if (conf->vcpus < 1 || conf->vcpus > 64) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
