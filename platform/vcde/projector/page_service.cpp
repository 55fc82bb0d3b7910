/*
 * Serves one file's rendered pages and keeps them current as the store reports changes. The
 * constructor reads the store into model_, renders it into current_ and sets upkeep_ to work on
 * that rendering. Record and header callbacks bring model_ up to date first; then either upkeep_
 * patches the pages in place and its diff goes to publish, or changed renders the whole model and
 * compares. publish raises f_, the page words and the windows and hands the entries to the
 * subscribers. Readers and callbacks share mutex_, so a fetch sees a change either whole or not at
 * all.
 */
#include "platform/vcde/projector/page_service.h"

#include <algorithm>

#include "clcache/files/format/pat_format.h"
#include "platform/vcde/projector/store_logical_file.h"

namespace vcde::projector {
namespace {

namespace fmt = clcache::format;

// Counters of 15 bits (page words) and 16 bits (usage words) that never read 0.
uint16_t nextPageWord(uint16_t w) { return uint16_t(w % 0x7FFF + 1); }
// 0xFFFF goes to 1; nextPageWord does the same at 0x7FFF, since 0x7FFF % 0x7FFF + 1 = 1.
uint16_t nextUsageWord(uint16_t w) { return uint16_t(w == 0xFFFF ? 1 : w + 1); }

void putU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

PageService::PageService(store::RecordFile& file, uint32_t fileId, LayoutOptions options)
    : file_(file), fileId_(fileId), slotLength_(file.geometry().slotLength()), options_(std::move(options)) {
  // Observed and read in one hold of the file's lock, which comes before this service's
  // own as when the file tells of a change: no change is lost or told twice, and none
  // reaches the service before its first rendering.
  file_.addObserver(this, [this](const store::RecordFile::RecordWalk& walk) {
    std::lock_guard lock(mutex_);
    model_ = readStoreFile(walk, slotLength_);
    current_ = render(model_, options_, words_);
    if (current_.status == 0) {
      windows_.assign(current_.rendering.pageCount(), f_);
      patWindows_.assign(current_.rendering.patPages.size(), f_);
      // Later renders are given this region again, until changed(true) drops it for a new layout.
      options_.dataRegion = current_.rendering.dataRegion;
    }
    startUpkeep();
  });
}

PageService::~PageService() { file_.removeObserver(this); }

uint16_t PageService::fileInformation(std::vector<uint8_t>* body) const {
  std::lock_guard lock(mutex_);
  if (current_.status) return current_.status;
  const Rendering& r = current_.rendering;
  body->clear();
  putU32(body, r.pageCount() - 1);
  // At a page size of 4096 this is 524288.
  putU32(body, uint32_t((uint64_t(1) << 31) / r.pageSize));
  putU32(body, f_);
  putU32(body, g_);
  putU32(body, uint32_t(r.pages[0].size()));
  body->insert(body->end(), r.pages[0].begin(), r.pages[0].end());
  return 0;
}

uint16_t PageService::fetchPage(uint32_t page, std::vector<uint8_t>* body) const {
  std::lock_guard lock(mutex_);
  if (current_.status) return current_.status;
  const Rendering& r = current_.rendering;
  std::vector<uint8_t> image;
  uint32_t low;
  uint32_t mask = fmt::patPageMask(r.format);
  if ((page & mask) == (fmt::patPageNumber(r.format, 0) & mask)) {
    // The bits outside the mask count PAT pages from 1, so 0x50000001 in the tests' format gives h
    // = 0. A count of 0 names no PAT page and would make h wrap.
    uint32_t h = (page & ~mask) - 1;
    if ((page & ~mask) == 0 || h >= r.patPages.size()) return kServiceNoPage;
    image = r.patPages[h];
    low = patWindows_[h];
  } else {
    if (page >= r.pageCount()) return kServiceNoPage;
    image = servedImage(r, page);
    low = windows_[page];
  }
  body->clear();
  putU32(body, page);
  putU32(body, low);
  putU32(body, f_);
  putU32(body, uint32_t(image.size()));
  body->insert(body->end(), image.begin(), image.end());
  return 0;
}

uint32_t PageService::changeNumber() const {
  std::lock_guard lock(mutex_);
  return f_;
}

uint32_t PageService::generation() const {
  std::lock_guard lock(mutex_);
  return g_;
}

Rendering PageService::rendering() const {
  std::lock_guard lock(mutex_);
  return current_.rendering;
}

std::pair<uint32_t, uint32_t> PageService::fileWords() const {
  std::lock_guard lock(mutex_);
  const Rendering& r = current_.rendering;
  return {r.pageCount(), r.patPages.empty() ? 0 : uint32_t(r.patPages.size() - 1)};
}

std::optional<uint16_t> PageService::usageWord(uint32_t slot) const {
  std::lock_guard lock(mutex_);
  auto it = words_.usage.find(slot);
  // A slot without a stored word answers 1, so the result is never empty, even where the slot
  // holds no record.
  return it == words_.usage.end() ? 1 : it->second;
}

std::optional<uint32_t> PageService::fingerprint(uint8_t keyNumber) const {
  std::lock_guard lock(mutex_);
  const auto& prints = current_.rendering.fingerprints;
  auto it = prints.find(keyNumber);
  if (it == prints.end()) return std::nullopt;
  return it->second;
}

std::optional<std::pair<uint32_t, uint32_t>> PageService::duplicateAddresses(uint32_t slot, uint8_t keyNumber) const {
  std::lock_guard lock(mutex_);
  if (!upkeep_) return std::nullopt;
  const FileShape& shape = upkeep_->shape();
  auto key = std::find_if(shape.keys.begin(), shape.keys.end(), [&](const KeyShape& k) { return k.number == keyNumber; });
  // A record another client deleted since the cursor stood on it has no chain.
  if (key == shape.keys.end() || !key->linked || !model_.records.contains(slot)) return std::nullopt;
  const Rendering& r = current_.rendering;
  uint32_t page = shape.dataPageOf(slot);
  if (page >= r.pageCount()) return std::nullopt;
  // The pair is read from the rendered page bytes, previous address first: a pairOffset of 18 puts
  // it at byte 18 of the slot and the next address at byte 22.
  const uint8_t* pair = r.pages[page].data() + shape.slotOffset(slot) + key->pairOffset;
  return std::pair{fmt::getU32(pair), fmt::getU32(pair + 4)};
}

void PageService::subscribe(Subscriber subscriber) {
  std::lock_guard lock(mutex_);
  subscribers_.push_back(std::move(subscriber));
}

void PageService::recordChanged(uint32_t slot, const std::optional<Image>& before, const std::optional<Image>& after) {
  std::lock_guard lock(mutex_);
  std::optional<LogicalRecord> was;
  // The old record is moved out before the model changes, because upkeep_ is given the old and the
  // new one together.
  if (auto it = model_.records.find(slot); it != model_.records.end()) was = std::move(it->second);
  uint16_t usage = 0;
  if (after) {
    model_.records[slot] = {after->fixed, after->variable};
    auto it = words_.usage.find(slot);
    // An update raises the word (absent: 1); an insert starts it at 1.
    usage = words_.usage[slot] = before ? nextUsageWord(it == words_.usage.end() ? 1 : it->second) : 1;
  } else {
    model_.records.erase(slot);
    words_.usage.erase(slot);
  }
  const LogicalRecord* now = after ? &model_.records[slot] : nullptr;
  // A slot that upkeep_ does not hold, or a record of another length than the file's, cannot be
  // patched in place and goes through a full render.
  if (upkeep_ && upkeep_->holds(slot) && (!now || now->fixed.size() == model_.recordLength)) {
    upkeep_->recordChanged(slot, was ? &*was : nullptr, now, usage);
    publish(upkeep_->takeDiff());
  } else {
    changed(false);
  }
}

void PageService::headerChanged(HeaderChange what, const store::FileHeader& header) {
  std::lock_guard lock(mutex_);
  // Ties the fields whose change calls for a new layout. One list serves both to save the old
  // values and to compare them, and it leaves out the records, which would be costly to copy.
  auto layoutOf = [](auto& f) {
    return std::tie(f.versionByte, f.pageSize, f.recordLength, f.fileFlags, f.pointerPairs, f.keys, f.defaultSequence);
  };
  LogicalFile was;
  layoutOf(was) = layoutOf(model_);
  was.ownerName = model_.ownerName;
  was.ownerMode = model_.ownerMode;
  was.securityRecord = model_.securityRecord;
  applyStoreHeader(header, slotLength_, &model_);
  // Without upkeep_ the file was not rendered; the new header may make it renderable, so this case
  // needs a full render too.
  if (!upkeep_ || what == HeaderChange::kIndexCreated || what == HeaderChange::kIndexDropped ||
      layoutOf(was) != layoutOf(model_)) {
    changed(true);
    return;
  }
  // Owner and stored data may both differ in one call; they share one diff, so f_ moves once.
  if (was.ownerName != model_.ownerName || was.ownerMode != model_.ownerMode) upkeep_->ownerChanged();
  if (was.securityRecord != model_.securityRecord) upkeep_->storedDataChanged();
  publish(upkeep_->takeDiff());
}

void PageService::fileReplaced() {
  std::lock_guard lock(mutex_);
  // The pages start again under a new generation: every one the cache holds is stale.
  ++g_;
  ++f_;
  std::vector<InvalidationEntry> all{{kAllFiles, 0, 0}};
  for (const Subscriber& s : subscribers_) s(all);
}

void PageService::startUpkeep() {
  // Has to follow each replacement of current_, since an Upkeep works on the rendering it was
  // built over. If upkeep_ is null afterwards, the file is not rendered.
  upkeep_.reset();
  if (current_.status == 0) upkeep_ = std::make_unique<Upkeep>(model_, options_, &current_.rendering);
}

void PageService::publish(const Upkeep::Diff& diff, std::vector<InvalidationEntry> entries) {
  // f_ moves first so that the windows below take the new value. An empty diff still moves it and
  // calls the subscribers.
  ++f_;
  Rendering& r = current_.rendering;
  windows_.resize(r.pageCount(), f_);
  for (uint32_t p : diff.pages) {
    if (p > 0) {
      auto it = words_.pages.find(p);
      // A page without a stored word counts as 1, so its first change gives 2. Page 0 gets no page
      // word.
      uint16_t word = nextPageWord(it == words_.pages.end() ? 1 : it->second);
      words_.pages[p] = word;
      setPageWord(&r, p, word);
    }
    windows_[p] = f_;
    entries.push_back({fileId_, p, p == 0 ? uint32_t(kFcrKind) : r.kinds[p]});
  }
  patWindows_.resize(r.patPages.size(), f_);
  for (uint32_t h : diff.patPages) {
    patWindows_[h] = f_;
    entries.push_back({fileId_, fmt::patPageNumber(r.format, h), fmt::kKindPat});
  }
  // 4096 entries are still listed one by one; from 4097 on, a single entry stands for them all.
  // Words and windows are already set either way.
  if (entries.size() > kMaxEntriesPerChange) entries = {{kAllFiles, 0, 0}};
  for (const Subscriber& s : subscribers_) s(entries);
}

void PageService::changed(bool relayout) {
  LayoutOptions options = options_;
  if (relayout) options.dataRegion.reset();
  // words_ goes in so that an untouched page comes out with the word it already has and compares
  // equal below.
  RenderResult next = render(model_, options, words_);
  if (next.status || current_.status) {
    // Rendered or refused anew: nothing to compare with page by page.
    ++f_;
    std::vector<InvalidationEntry> entries;
    // A file refused again with the same status moves only f_ and sends an empty list. A different
    // status, whether rendered or refused, raises g_ and invalidates everything.
    if (next.status != current_.status || next.status == 0) {
      ++g_;
      entries.push_back({kAllFiles, 0, 0});
    }
    current_ = std::move(next);
    if (current_.status == 0) {
      windows_.assign(current_.rendering.pageCount(), f_);
      patWindows_.assign(current_.rendering.patPages.size(), f_);
      options_.dataRegion = current_.rendering.dataRegion;
    }
    startUpkeep();
    for (const Subscriber& s : subscribers_) s(entries);
    return;
  }
  // A new layout: every page whose bytes moved is named, pages gone too.
  ++g_;
  const Rendering& now = next.rendering;
  const Rendering& was = current_.rendering;
  Upkeep::Diff diff;
  std::vector<InvalidationEntry> gone;
  for (uint32_t p = 0; p < std::max(now.pageCount(), was.pageCount()); ++p) {
    if (p >= now.pageCount()) {
      // Only the old rendering still knows the kind of a page that is gone.
      gone.push_back({fileId_, p, was.kinds[p]});
      words_.pages.erase(p);
    } else if (p >= was.pageCount() || now.pages[p] != was.pages[p]) {
      diff.pages.push_back(p);
    }
  }
  for (uint32_t h = 0; h < std::max(now.patPages.size(), was.patPages.size()); ++h) {
    if (h >= now.patPages.size())
      gone.push_back({fileId_, fmt::patPageNumber(now.format, h), fmt::kKindPat});
    else if (h >= was.patPages.size() || now.patPages[h] != was.patPages[h])
      diff.patPages.push_back(h);
  }
  // `was` refers into current_, so the comparison must be finished before this move; diff holds
  // only page numbers and stays valid.
  current_ = std::move(next);
  options_.dataRegion = current_.rendering.dataRegion;
  // New pages get a window of 0 here, but each of them is in diff, so publish sets it to the new
  // f_.
  windows_.resize(current_.rendering.pageCount());
  patWindows_.resize(current_.rendering.patPages.size());
  startUpkeep();
  publish(diff, std::move(gone));
}

}  // namespace vcde::projector
