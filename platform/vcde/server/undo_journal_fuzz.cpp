// Fuzz entry for undo journals as a crash can leave them: the input is the journal's
// bytes, rolled back as the engine does at start against a scratch file of five
// records (slots 0-4, serials 1-5, made afresh for each input). Torn records, bad
// CRCs, records naming missing files or slots must end in a logged skip, never a
// crash; and no record changes but at a slot a change record of that file names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/vcde/server/client_path.h"
#include "platform/vcde/server/testing/scratch_dispatcher.h"
#include "platform/vcde/server/undo_recovery.h"
#include "platform/vcde/store/testing/spec_maker.h"
#include "platform/vcde/store/undo_journal.h"

namespace {

using namespace vcde;
using server::testing::nameOf;

constexpr char kFile[] = "C:\\data\\j.dat";
constexpr uint16_t kLength = 32;

using Records = std::map<store::RecordAddress, std::vector<uint8_t>>;

Records recordsOf(const store::RecordFile& file) {
  Records out;
  std::optional<store::RecordAddress> from;
  for (;;) {
    std::vector<uint8_t> record(4096);
    store::GetResult result;
    if (file.step(store::KeyOp::kNext, from, record, &result) != store::kStatusSuccess) break;
    record.resize(result.copied);
    out[result.position.address] = record;
    from = result.position.address;
  }
  return out;
}

// The canonical form of a journal's file path, or empty.
std::u16string canonical(const std::vector<uint8_t>& path) {
  std::vector<uint8_t> key(path);
  key.push_back(0);
  server::ClientPath located;
  return server::ClientPath::locate(key, server::ClientPath::Use::kExistingFile, &located) == store::kStatusSuccess
             ? store::OpenFileTable::keyOf(located.canonical)
             : std::u16string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static server::testing::ScratchDispatcher scratch;  // its root goes when the process ends
  store::FileSpec spec = store::testing::makeSpec(kLength, 512, {{store::testing::bytewiseSegment(1, 8)}});
  scratch.call(14, 0, {}, spec.serialise(), 0, nameOf(kFile));
  server::testing::ScratchDispatcher::Block cursor = scratch.call(0, 0, {}, {}, 0, nameOf(kFile)).positionBlock;
  for (uint8_t i = 0; i < 5; ++i) scratch.call(2, 0, cursor, std::vector<uint8_t>(kLength, uint8_t('a' + i)), 0, {});
  std::shared_ptr<store::RecordFile> file = scratch.files.find(u"C:\\data\\j.dat");
  if (!file) std::abort();
  const Records before = recordsOf(*file);

  std::span<const uint8_t> bytes(data, size);
  server::rollBackJournal(scratch.files, bytes, "fuzz");

  bool whole = false;
  std::set<uint32_t> numbers;
  std::set<store::RecordAddress> named;
  std::vector<store::UndoJournal::Entry> entries = store::UndoJournal::readLeftover(bytes, &whole);
  for (const auto& entry : entries) {
    if (entry.kind == store::UndoJournal::kFileRecord && canonical(entry.bytes) == store::OpenFileTable::keyOf(u"C:\\data\\j.dat")) {
      numbers.insert(entry.file);
    }
  }
  for (const auto& entry : entries) {
    if (entry.kind != store::UndoJournal::kFileRecord && numbers.count(entry.file)) named.insert(entry.slot);
  }
  Records after = recordsOf(*file);
  if (after.size() != file->recordCount()) std::abort();
  for (store::RecordAddress slot = 0; slot < 64; ++slot) {
    if (named.count(slot)) continue;
    auto was = before.find(slot);
    auto is = after.find(slot);
    if ((was == before.end()) != (is == after.end()) || (was != before.end() && was->second != is->second)) std::abort();
  }
  file.reset();
  scratch.call(1, 0, cursor, {}, 0, {});
  return 0;
}
