/*
 * Renders a record file into served pages and prints them with the lint's reading. The arguments
 * are settled first, then the path is mapped, the file opened as a view and rendered; a failure in
 * one of these steps ends the command before a page is printed. Every page is collected before the
 * lint runs, since it takes the file as a whole, and the options only choose what is shown.
 */
#include "platform/vcde/ctl/cache_dump_command.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "platform/vcde/ctl/status_text.h"
#include "platform/vcde/projector/projector.h"
#include "platform/vcde/projector/store_logical_file.h"
#include "platform/vcde/projector/testing/format_lint.h"
#include "platform/vcde/store/record_file.h"
#include "platform/win32/path_map.h"
#include "platform/win32/utf.h"

namespace vcde::ctl {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Prints 32 bytes to a row behind their hex offset. An image of 70 bytes gives rows 0000, 0020 and
// 0040, the last with 6 bytes.
void printHex(const std::vector<uint8_t>& image) {
  for (size_t i = 0; i < image.size(); i += 32) {
    std::printf("  %04zx:", i);
    for (size_t j = i; j < std::min(image.size(), i + 32); ++j) std::printf(" %02x", image[j]);
    std::printf("\n");
  }
}

// Prints nothing if the report has no entry for the page.
void printReading(const projector::testing::LintReport& report, uint32_t page) {
  for (const auto& p : report.pages)
    if (p.page == page) std::printf("page %u kind=0x%x %s\n", p.page, p.kind, p.summary.c_str());
}

}  // namespace

int cacheDumpCommand(const std::vector<std::string>& a) {
  const char* form = "cache-dump <path> [--page N | --all]";
  bool all = false;
  std::optional<uint32_t> only;
  if (a.empty()) {
    std::fprintf(stderr, "usage: vcdectl %s\n", form);
    return kUsage;
  }
  if (a.size() == 2 && a[1] == "--all") {
    all = true;
  } else if (a.size() == 3 && a[1] == "--page") {
    uint32_t n = 0;
    auto [end, error] = std::from_chars(a[2].data(), a[2].data() + a[2].size(), n);
    // from_chars stops at the first non-digit without an error, so "12x" would pass as 12 if the
    // end were not compared too. Empty text, a minus sign or a value beyond 32 bits sets the
    // error.
    if (error != std::errc() || end != a[2].data() + a[2].size()) {
      std::fprintf(stderr, "usage: vcdectl %s\n", form);
      return kUsage;
    }
    only = n;
  } else if (a.size() != 1) {
    std::fprintf(stderr, "usage: vcdectl %s\n", form);
    return kUsage;
  }
  std::string host;
  if (!vqwin::host_path(vqwin::to_utf16(a[0]), host)) {
    std::printf("cache-dump: the path does not map to a host file\n");
    return kFailed;
  }
  std::unique_ptr<store::RecordFile> file;
  if (store::Status s = store::RecordFile::openView(host, &file); s != store::kStatusSuccess) {
    std::printf("cache-dump: opening the file: %s\n", statusText(s).c_str());
    return kFailed;
  }
  projector::RenderResult result = projector::render(projector::readStoreFile(*file), {}, {});
  if (result.status) {
    std::printf("cache-dump: not rendered, %s: %s\n", statusText(result.status).c_str(), result.reason.c_str());
    return kFailed;
  }
  const projector::Rendering& r = result.rendering;
  std::vector<std::vector<uint8_t>> served;
  for (uint32_t p = 0; p < r.pageCount(); ++p) served.push_back(projector::servedImage(r, p));
  projector::testing::LintReport report = projector::testing::LintFile(served, r.patPages);
  std::printf("format=0x%x page-size=%u pages=%u data-region=%u pat-pages=%zu\n", r.format, r.pageSize, r.pageCount(),
              r.dataRegion, r.patPages.size());
  for (const auto& [key, fingerprint] : r.fingerprints)
    std::printf("key %u fingerprint=0x%08x depth=%u\n", key, fingerprint, r.indexDepths.at(key));
  // Can only be checked after rendering, which yields the page count. Pages count from 0, so a
  // file of 5 ends at page 4.
  if (only && *only >= r.pageCount()) {
    std::printf("cache-dump: page %u is at or past the page count\n", *only);
    return kFailed;
  }
  for (uint32_t p = 0; p < r.pageCount(); ++p) {
    if (only && p != *only) continue;
    printReading(report, p);
    if (all || only || p == 0) printHex(served[p]);
  }
  std::printf("lint %s\n", report.ok() ? "ok" : ("fault: " + report.fault).c_str());
  // The verdict covers all pages even with --page, so a fault on a page that was not printed still
  // gives exit code 1.
  return report.ok() ? kOk : kFailed;
}

}  // namespace vcde::ctl
