/*
 * Splits bytes into literals and repeats in one scan: short runs are left behind literalStart, and
 * a run of four or more first flushes that pending literal, then writes its own count and byte.
 */
#include "platform/vcde/projector/run_coding.h"

#include <algorithm>

namespace vcde::projector {
namespace {

constexpr size_t kMaxRun = 0xFFFF;
constexpr size_t kMinRepeat = 4;

void putCount(std::vector<uint8_t>* out, size_t n) {
  out->push_back(uint8_t(n));
  out->push_back(uint8_t(n >> 8));
}

}  // namespace

std::vector<uint8_t> encodeRuns(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> out;
  size_t i = 0;
  size_t literalStart = 0;
  auto flushLiteral = [&](size_t end) {
    // A literal longer than a count holds is split by empty repeats.
    while (end - literalStart > kMaxRun) {
      putCount(&out, kMaxRun);
      out.insert(out.end(), bytes.begin() + literalStart, bytes.begin() + literalStart + kMaxRun);
      literalStart += kMaxRun;
      putCount(&out, 0);
      out.push_back(0);
    }
    putCount(&out, end - literalStart);
    out.insert(out.end(), bytes.begin() + literalStart, bytes.begin() + end);
  };
  while (i < bytes.size()) {
    size_t run = 1;
    while (i + run < bytes.size() && bytes[i + run] == bytes[i] && run < kMaxRun) ++run;
    if (run < kMinRepeat) {
      i += run;
      continue;
    }
    // Flushed even when empty, as a literal must come before each repeat: AAAAA gives 00 00, 05
    // 00, 41.
    flushLiteral(i);
    putCount(&out, run);
    out.push_back(bytes[i]);
    i += run;
    literalStart = i;
  }
  // Empty input still gives one literal of count 0; input ending in a repeat gets no closing
  // literal.
  if (literalStart < bytes.size() || out.empty()) flushLiteral(bytes.size());
  return out;
}

}  // namespace vcde::projector
