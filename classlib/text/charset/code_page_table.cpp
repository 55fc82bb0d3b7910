/*
 * Builds one heap-allocated table of code pages and answers lookups from it through an atomic
 * pointer. Building fills a vector of records first, then a map from names, decimal numbers and
 * aliases to addresses inside that vector, so several keys share one record. A lookup gives null
 * both for an absent key and while no table is published.
 */
#include "classlib/text/charset/code_page_table.h"

#include <atomic>
#include <vector>

#include "classlib/collections/str1_hash_map.h"
#include "classlib/global_lock.h"
#include "classlib/string.h"
#include "classlib/text/charset/builtin_encodings.h"
#include "classlib/text/charset/encoding_name.h"

namespace vq::text::charset {

namespace {

struct Table {
  std::vector<CodePageEntry> records;
  Str1HashMap<void*> keys{101, 0.75f};

  // `alias` becomes a key of the record of `canonical`, when that is a key.
  void addAlias(const char16_t* alias, const char16_t* canonical) {
    void* record = nullptr;
    // The map stores the record's address, so an alias costs a key and no second record. An alias
    // whose canonical name has no key is dropped silently.
    if (keys.get(detail::encodingKey(canonical), &record)) keys.put(detail::encodingKey(alias), &record, nullptr);
  }
};

std::atomic<Table*> g_table{nullptr};

Table* makeTable() {
  auto* table = new Table();
  for (const detail::BuiltinEncoding& row : detail::builtinEncodings()) {
    // Alias rows wait for the last pass, because the record they refer to must have its key first;
    // rows with code page 0 get no record.
    if (!row.aliasOf && row.codePage != 0) table->records.push_back({row.name, row.codePage, 0});
  }
  for (const detail::NamedCodePage& page : detail::nameOnlyCodePages()) {
    table->records.push_back({page.name, page.codePage, 0});
  }
  // The records do not move after this: the keys point into the vector.
  for (CodePageEntry& record : table->records) {
    void* value = &record;
    table->keys.put(detail::encodingKey(record.name), &value, nullptr);
    String number = String::valueOf(record.codePage);
    Str1 key;
    key.copy(number.getData(), number.getLength());
    // Code page 1252, for example, becomes the key "1252" beside its name, both giving the same
    // record.
    table->keys.put(key, &value, nullptr);
  }
  for (const detail::BuiltinEncoding& row : detail::builtinEncodings()) {
    if (row.aliasOf) table->addAlias(row.name, row.aliasOf);
  }
  for (const detail::CodePageAlias& alias : detail::nameOnlyAliases()) table->addAlias(alias.alias, alias.name);
  return table;
}

}  // namespace

void CodePageTable::buildCodePageTable() {
  vq::detail::GlobalLockGuard guard;
  if (g_table.load(std::memory_order_acquire)) return;
  // The release store pairs with the acquire load in find, which therefore sees a fully built
  // table.
  g_table.store(makeTable(), std::memory_order_release);
}

const CodePageEntry* CodePageTable::find(const Str1& key) {
  Table* table = g_table.load(std::memory_order_acquire);
  void* record = nullptr;
  if (!table || !table->keys.get(key, &record)) return nullptr;
  return static_cast<const CodePageEntry*>(record);
}

void CodePageTable::destroy() {
  vq::detail::GlobalLockGuard guard;
  delete g_table.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace vq::text::charset
