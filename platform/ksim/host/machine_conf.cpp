/*
 * Turns machine.conf text into a MachineConf and back. Parsing starts from the defaults and lets
 * each accepted line replace a value, so missing keys keep their defaults and a repeated key takes
 * its last value. The first bad line ends the parse, and the partly changed configuration is
 * dropped.
 */
#include "platform/ksim/host/machine_conf.h"

#include <algorithm>
#include <charconv>
#include <thread>

namespace ksim::host {
namespace {

bool ParseNumber(std::string_view text, uint32_t& out) {
  if (text.empty()) return false;
  // from_chars takes no sign or leading space and reports overflow; the end check rejects trailing
  // text such as "6x".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

MachineConf MachineConf::Default() {
  MachineConf conf;
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1.
  conf.vcpus = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  return conf;
}

std::optional<MachineConf> ParseMachineConf(std::string_view text, std::string& error) {
  MachineConf conf = MachineConf::Default();
  int number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline: for "vcpus=3" end is 7, and min(8, 7) removes exactly what
    // is left.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
    bool good = false;
    uint32_t count = 0;
    if (equals == std::string_view::npos) {
      good = false;
    } else if (key == "profile") {
      good = value == "standard" || value == "uniprocessor";
      conf.uniprocessor = value == "uniprocessor";
    } else if (key == "clock") {
      good = value == "real";
    } else if (key == "vcpus") {
      good = ParseNumber(value, count) && count >= 1 && count <= 64;
      // A bad count is stored too, but the check below then discards conf.
      conf.vcpus = static_cast<int>(count);
    } else if (key == "version") {
      const size_t dot = value.find('.');
      good = dot != std::string_view::npos && ParseNumber(value.substr(0, dot), conf.major_version) &&
             ParseNumber(value.substr(dot + 1), conf.minor_version);
    }
    if (!good) {
      error = "machine.conf line " + std::to_string(number) + ": " + std::string(line.substr(0, 80));
      return std::nullopt;
    }
  }
  // Applied after the loop so that the order of the profile and vcpus lines does not matter.
  if (conf.uniprocessor) conf.vcpus = 1;
  return conf;
}

std::string FormatMachineConf(const MachineConf& conf) {
  return std::string("profile=") + (conf.uniprocessor ? "uniprocessor" : "standard") +
         "\nclock=real\nvcpus=" + std::to_string(conf.vcpus) + "\nversion=" + std::to_string(conf.major_version) +
         "." + std::to_string(conf.minor_version) + "\n";
}

}  // namespace ksim::host
