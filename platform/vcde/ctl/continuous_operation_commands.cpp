#include "platform/vcde/ctl/continuous_operation_commands.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "platform/vcde/client/vcif_api.h"
#include "platform/vcde/ctl/status_text.h"

namespace vcde::ctl {

namespace {

constexpr uint32_t kContinuousOperation = 42;
constexpr int32_t kStartGoingOn = 4;
constexpr int32_t kEndGoingOn = 6;
// Room per file for its status in the reply, as the backup handler gives it.
constexpr size_t kStatusRoom = 9;

struct Failure {
  std::string name;
  uint16_t status;
};

// The engine's reply list, `"A"85,"B"2`; false for any other text (a request the engine
// refused as a whole leaves the sent list in place).
bool parseFailures(const std::string& text, std::vector<Failure>* out) {
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '"') return false;
    size_t close = text.find('"', at + 1);
    if (close == std::string::npos) return false;
    Failure failure{text.substr(at + 1, close - at - 1), 0};
    auto [end, error] = std::from_chars(text.data() + close + 1, text.data() + text.size(), failure.status);
    if (error != std::errc()) return false;
    out->push_back(std::move(failure));
    at = size_t(end - text.data());
    if (at < text.size() && (text[at] != ',' || ++at == text.size())) return false;
  }
  return true;
}

int request(const char* command, int32_t key, const std::vector<std::string>& files) {
  if (files.empty()) {
    std::fprintf(stderr, "usage: vcdectl %s FILE...\n", command);
    return 2;
  }
  std::string list;
  for (const std::string& f : files) {
    // The list has no escape for a quote, and an empty name is no file.
    if (f.empty() || f.find('"') != std::string::npos) {
      std::fprintf(stderr, "vcdectl: %s: not a file name: \"%s\"\n", command, f.c_str());
      return 2;
    }
    list += (list.empty() ? "\"" : ",\"") + f + "\"";
  }
  std::vector<uint8_t> data(list.begin(), list.end());
  data.resize(list.size() + kStatusRoom * files.size());
  uint32_t dataLength = uint32_t(data.size());
  std::array<uint8_t, 128> position{};
  std::array<uint8_t, 32> client{};
  uint32_t keyLength = 0;
  uint16_t status = vcdeID(kContinuousOperation, position.data(), data.data(), &dataLength, uint32_t(data.size()),
                           nullptr, &keyLength, 0, key, client.data());
  std::printf("%s\n", statusText(status).c_str());
  std::vector<Failure> failures;
  if (status != 0 && dataLength <= data.size() &&
      parseFailures(std::string(data.begin(), data.begin() + dataLength), &failures)) {
    for (const Failure& f : failures) {
      std::printf("%s %s\n", f.name.c_str(), statusText(f.status).c_str());
    }
  }
  return status == 0 ? 0 : 1;
}

}  // namespace

int coStartCommand(const std::vector<std::string>& files) { return request("co-start", kStartGoingOn, files); }

int coEndCommand(const std::vector<std::string>& files) { return request("co-end", kEndGoingOn, files); }

}  // namespace vcde::ctl
