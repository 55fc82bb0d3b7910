// Upkeep: keeps a file's rendering up with its changes in place, as an engine keeps
// its pages, so that one change touches only the pages it must. An index insert goes
// into its leaf, which splits at the middle when full (the middle entry moves up; a
// new root when the root splits); a delete removes the entry, an internal entry taking
// its in-order predecessor's place; pages are never merged (an empty leaf stays in its
// tree). Linked duplicates keep their chains in slot order. A record's variable bytes
// are freed (its page closes up, fragment numbers stay) and placed again first-fit.
// New pages go after the last one. Surviving records keep their slots and addresses.
//
// It remembers each touched page's image before the change, so `takeDiff` names
// exactly the pages whose bytes differ.
//
// Not thread-safe: the page service calls it under its own mutex.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/vcde/projector/file_shape.h"

namespace vcde::projector {

class Upkeep {
 public:
  struct Diff {
    std::vector<uint32_t> pages;     // page numbers, the FCR as 0
    std::vector<uint32_t> patPages;  // PAT indexes
  };

  // Over `rendering`, what render gave for `file` with `options` (status 0). `file`
  // is the caller's model, which holds each change before it is applied here; both
  // outlive the upkeep.
  Upkeep(const LogicalFile& file, const LayoutOptions& options, Rendering* rendering);

  // Whether slot `slot` lies in the data region; a slot past it needs a new layout.
  bool holds(uint32_t slot) const;
  // The shape the rendering is kept in.
  const FileShape& shape() const { return shape_; }
  // One record change: `before` absent for an insert, `after` for a delete; `usage` is
  // the slot's usage word after it.
  void recordChanged(uint32_t slot, const LogicalRecord* before, const LogicalRecord* after, uint16_t usage);
  // The model's owner name and mode into the FCR; with encoded pages every page's
  // served bytes change.
  void ownerChanged();
  // The model's security record as the stored-data chain.
  void storedDataChanged();
  // The pages whose bytes differ since the last call (new pages included), in order.
  Diff takeDiff();

 private:
  struct Place {
    uint32_t page;
    uint32_t index;
  };

  uint8_t* page(uint32_t p) { return rendering_.pages[p].data(); }
  void touch(uint32_t p);
  uint32_t newPage(uint16_t kind);

  // Index pages.
  uint32_t countOf(uint32_t p);
  uint32_t rightOf(uint32_t p);
  uint8_t* entryAt(const KeyShape& k, uint32_t p, uint32_t i);
  int compareTo(const KeyShape& k, const std::vector<uint8_t>& key, uint32_t address, const uint8_t* entry);
  bool descend(const KeyShape& k, const std::vector<uint8_t>& key, uint32_t address);
  void writeEntries(const KeyShape& k, uint32_t p, const uint8_t* entries, uint32_t n, uint32_t right);
  void insertEntry(const KeyShape& k, std::vector<uint8_t> entry);
  void eraseEntry(const KeyShape& k, uint32_t p, uint32_t i);
  void removeAt(const KeyShape& k, uint32_t p, uint32_t i);
  std::optional<Place> maxIn(uint32_t p);
  std::optional<Place> minIn(const KeyShape& k, uint32_t p);
  void removeKey(const KeyShape& k, const std::vector<uint8_t>& key, uint32_t address);
  void insertKey(const KeyShape& k, const std::vector<uint8_t>& key, uint32_t address);
  uint8_t* pairAt(const KeyShape& k, uint32_t address);

  // Variable pages.
  uint16_t tableAt(uint32_t p, uint32_t i);
  void setTable(uint32_t p, uint32_t i, uint16_t offset);
  uint16_t fragmentEnd(uint32_t p, uint32_t i);
  int64_t roomOn(uint32_t p);
  uint16_t placeFragment(uint32_t p, const uint8_t* bytes, uint32_t n);
  void freeFragment(uint32_t p, uint32_t i);
  clcache::format::FragmentPointer placeChain(const std::vector<uint8_t>& bytes);
  void freeChain(clcache::format::FragmentPointer chain);

  const LogicalFile& file_;
  Rendering& rendering_;
  FileShape shape_;
  uint32_t indexHeader_ = 0;
  uint32_t maxFragments_ = 0;
  uint32_t startPages_ = 0;
  uint32_t startPats_ = 0;
  bool allPages_ = false;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> before_;     // page, image
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> patBefore_;  // PAT index, image
  std::vector<Place> path_;
  std::vector<uint8_t> keyBefore_, keyAfter_, scratch_;
  std::vector<bool> keyMoves_;
};

}  // namespace vcde::projector
