// PageService: one served file's pages for the client cache engine: the file
// information body (sub-code 1) and page fetches (sub-code 2), with the file's change
// number f, its generation g and per-page windows; and the invalidation entries each
// change yields, handed to the subscribers.
//
// It observes the RecordFile and keeps the file's logical model and its rendering,
// which every observed change updates in place (upkeep.h): f + 1, and each page whose
// image differs gets its page word raised, its window low set to f and an entry.
// Slots outgrowing the data region, and keys created or dropped, lay the file out
// anew (g + 1). Page words and usage words start at 1 and skip 0.
//
// Thread-safe: its own mutex guards the model; observer calls come under the file's
// lock and take it after. Subscribers are called under it and must not call back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/vcde/projector/projector.h"
#include "platform/vcde/projector/upkeep.h"
#include "platform/vcde/store/record_file.h"

namespace vcde::projector {

struct InvalidationEntry {
  uint32_t file = 0;
  uint32_t page = 0;
  uint32_t kind = 0;
  bool operator==(const InvalidationEntry&) const = default;
};

inline constexpr uint32_t kAllFiles = 0xFFFFFFFF;
inline constexpr size_t kMaxEntriesPerChange = 4096;
inline constexpr uint16_t kServiceNoPage = 2;
inline constexpr uint16_t kServiceNotRendered = 30;

class PageService : public store::RecordFileObserver {
 public:
  using Subscriber = std::function<void(std::span<const InvalidationEntry>)>;

  // Reads the file and observes it until destroyed; `fileId` names it in entries.
  PageService(store::RecordFile& file, uint32_t fileId, LayoutOptions options = {});
  ~PageService() override;
  PageService(const PageService&) = delete;
  PageService& operator=(const PageService&) = delete;

  // Sub-code 1: {u32 last page, u32 pages per segment, u32 f, u32 g, u32 FCR length,
  // FCR}; 30 for a file that is not rendered.
  uint16_t fileInformation(std::vector<uint8_t>* body) const;
  // Sub-code 2: {u32 page, u32 window low, u32 window high, u32 length, image}; PAT
  // pages by their logical numbers; 2 past the page count or the last PAT page.
  uint16_t fetchPage(uint32_t page, std::vector<uint8_t>* body) const;
  uint32_t changeNumber() const;
  uint32_t generation() const;
  // The plain rendering now (tests compare it).
  Rendering rendering() const;
  // The page count and the last PAT index as rendered: the file words of a forwarded
  // request's reply.
  std::pair<uint32_t, uint32_t> fileWords() const;
  // The fingerprint of key `keyNumber` as rendered; none for a key the file lacks.
  std::optional<uint32_t> fingerprint(uint8_t keyNumber) const;
  // The previous- and next-duplicate addresses of slot `slot` in the chain of key
  // `keyNumber` as rendered, in the 4-byte form a position carries read as a
  // little-endian u32 (0xFFFFFFFF at a chain's end); none for a key without linked
  // duplicates, a slot without a record or a file that is not rendered.
  std::optional<std::pair<uint32_t, uint32_t>> duplicateAddresses(uint32_t slot, uint8_t keyNumber) const;
  void subscribe(Subscriber subscriber);

  // The slot's usage word as rendered (1 for a slot no change has reached).
  std::optional<uint16_t> usageWord(uint32_t slot) const override;

  void recordChanged(uint32_t slot, const std::optional<Image>& before, const std::optional<Image>& after) override;
  void headerChanged(HeaderChange what, const store::FileHeader& header) override;
  void fileReplaced() override;

 private:
  // Renders the model anew and compares (caller holds mutex_); `relayout` asks for a
  // new data region.
  void changed(bool relayout);
  // Keeps the rendering up in place from now on, when it renders (caller holds mutex_).
  void startUpkeep();
  // f + 1, page words, windows and entries of the pages `diff` names, after
  // `entries` (caller holds mutex_).
  void publish(const Upkeep::Diff& diff, std::vector<InvalidationEntry> entries = {});

  store::RecordFile& file_;
  const uint32_t fileId_;
  const uint32_t slotLength_;
  LayoutOptions options_;
  mutable std::mutex mutex_;
  LogicalFile model_;
  PageWords words_;
  RenderResult current_;
  std::unique_ptr<Upkeep> upkeep_;  // over current_.rendering
  std::vector<uint32_t> windows_;     // per page
  std::vector<uint32_t> patWindows_;  // per PAT page
  uint32_t f_ = 1;
  uint32_t g_ = 1;
  std::vector<Subscriber> subscribers_;
};

}  // namespace vcde::projector
