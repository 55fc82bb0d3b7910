// The format lint: a second reader of rendered record files, written with its own
// constants (it shares nothing with clcache/files/format or the projector), so that a
// wrong offset on either side shows up. It checks counts, index order and shape,
// duplicate chains, fragment tables and chains, page kinds and identities and that
// ignored bytes are 0; and it reads the records back from the pages.
//
// Pure function over the page images: thread-safe, never blocks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vcde::projector::testing {

struct LintedRecord {
  std::vector<uint8_t> fixed;
  std::vector<uint8_t> variable;
  bool operator==(const LintedRecord&) const = default;
};

struct LintedPage {
  uint32_t page = 0;
  uint16_t kind = 0;
  std::string summary;  // kind, identity, counts, entries as text
};

struct LintReport {
  std::string fault;  // empty when the file passes; else the named reason
  bool ok() const { return fault.empty(); }
  uint16_t format = 0;
  std::map<uint32_t, LintedRecord> records;           // by record address
  std::vector<uint8_t> storedData;                    // the FCR's stored-data chain
  std::map<uint8_t, uint32_t> fingerprints;           // key number -> fingerprint
  std::map<uint8_t, uint32_t> depths;                 // key number -> levels
  std::map<uint8_t, std::vector<uint32_t>> indexed;   // key number -> addresses in key order
  std::vector<LintedPage> pages;
};

// `pages` as served, [0] the FCR; `patPages` by PAT index.
LintReport LintFile(const std::vector<std::vector<uint8_t>>& pages,
                    const std::vector<std::vector<uint8_t>>& patPages = {});

}  // namespace vcde::projector::testing
