/*
 * Holds names for case-blind duplicate checks. ASCII text goes into one shared buffer, with a
 * start and length per name and a hash slot holding its index plus 1; other names go to a separate
 * list that is walked. add has to keep text, entries and slots in step, because slotOf reads the
 * stored names back through them, and remove undoes just the latest successful add.
 */
#include "copybook/model/name_set.h"

#include <new>

#include "copybook/model/named_lookup.h"

namespace copybook::model {

namespace {

char16_t lowered(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool isAscii(std::u16string_view name) {
  for (const char16_t c : name) {
    if (c >= 0x80) return false;
  }
  return true;
}

// FNV-1a over the lowered characters.
size_t caseBlindHash(std::u16string_view name) {
  uint64_t hash = 14695981039346656037u;
  for (const char16_t c : name) hash = (hash ^ lowered(c)) * 1099511628211u;
  // The slot is taken from the low bits, so the high half is folded into them.
  return static_cast<size_t>(hash ^ (hash >> 32));
}

bool caseBlindEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowered(a[i]) != lowered(b[i])) return false;
  }
  return true;
}

bool walkMatches(std::u16string_view stored, std::u16string_view name) {
  return stored.size() == name.size() && sameName(stored.data(), name.data(), static_cast<int32_t>(name.size()));
}

}  // namespace

size_t NameSet::slotOf(std::u16string_view name) const {
  // Needs a table that is not empty, with a power-of-two size and a free slot: 16 slots give mask
  // 15, and a probe at slot 15 wraps to 0. Without a free slot, the search for an absent name
  // would not end.
  const size_t mask = m_slots.size() - 1;
  for (size_t slot = caseBlindHash(name) & mask;; slot = (slot + 1) & mask) {
    const uint32_t entry = m_slots[slot];
    if (entry == 0 || caseBlindEqual(nameAt(entry - 1), name)) return slot;
  }
}

void NameSet::grow() {
  // Slots count names in 32 bits.
  if (m_slots.size() >= UINT32_MAX / 2) throw std::bad_alloc();
  // Allocated before anything changes, so a failure leaves the old table in place.
  std::vector<uint32_t> slots(m_slots.empty() ? 16 : m_slots.size() * 2, 0);
  m_slots.swap(slots);
  for (size_t index = 0; index < m_names.size(); ++index) m_slots[slotOf(nameAt(index))] = static_cast<uint32_t>(index + 1);
}

bool NameSet::add(std::u16string_view name) {
  if (!isAscii(name)) {
    m_others.emplace_back(name);
    return true;
  }
  if (!m_slots.empty() && m_slots[slotOf(name)] != 0) return false;
  // At most half full, so every probe ends soon at a free slot.
  if ((m_names.size() + 1) * 2 > m_slots.size()) grow();
  const size_t start = m_text.size();
  m_text.append(name);
  try {
    m_names.push_back({start, name.size()});
  } catch (...) {
    m_text.resize(start);
    throw;
  }
  m_slots[slotOf(name)] = static_cast<uint32_t>(m_names.size());
  return true;
}

void NameSet::remove(std::u16string_view name) {
  if (!isAscii(name)) {
    // Popped without a look at the text, so this call must directly follow the add it undoes.
    m_others.pop_back();
    return;
  }
  // The name added last lies on no other name's probe path: every name before it
  // was placed (and, after a growth, placed again) while its slot was free.
  m_slots[slotOf(name)] = 0;
  // Only after the slot is cleared, since slotOf finds it by comparing with this text.
  m_text.resize(m_names.back().start);
  m_names.pop_back();
}

bool NameSet::contains(std::u16string_view name) const {
  if (isAscii(name)) {
    if (!m_slots.empty() && m_slots[slotOf(name)] != 0) return true;
  } else {
    for (size_t index = 0; index < m_names.size(); ++index) {
      if (walkMatches(nameAt(index), name)) return true;
    }
  }
  for (const std::u16string& stored : m_others) {
    if (walkMatches(stored, name)) return true;
  }
  return false;
}

}  // namespace copybook::model
