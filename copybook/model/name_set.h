// NameSet: a set of names compared as sameName compares them (vq::String::equals
// with case ignored), for a table whose every new field is checked against all the
// fields before it: a walk of the names would make a parse quadratic in the table's
// size. Answers as that walk does.
//
// ASCII names (nearly all) are kept one after another in one text and found through
// an open-addressing table that hashes and compares them with ASCII case ignored, so
// a name costs no allocation of its own. Names with other characters are kept apart
// and walked: such a name may equal an ASCII one under the string's case mapping (the
// Kelvin sign lowers to k), so they are walked for every question, and a non-ASCII
// question walks every name. One thread at a time. add may throw the standard
// allocation failure and then leaves the set as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace copybook::model {

class NameSet {
 public:
  // Adds the name; true when the set did not hold it already as an ASCII name (only
  // then may remove take it out again).
  bool add(std::u16string_view name);
  // Takes out the name of the last add, which answered true.
  void remove(std::u16string_view name);
  bool contains(std::u16string_view name) const;

 private:
  struct Stored {
    size_t start;   // in m_text
    size_t length;
  };
  std::u16string_view nameAt(size_t index) const { return {m_text.data() + m_names[index].start, m_names[index].length}; }
  // The slot holding the ASCII name, or the free slot where it would go.
  size_t slotOf(std::u16string_view name) const;
  // A table twice as large, filled again in the order the names were added.
  void grow();

  std::u16string m_text;               // the ASCII names, one after another
  std::vector<Stored> m_names;         // in the order added
  std::vector<uint32_t> m_slots;       // index in m_names + 1, or 0 for a free slot
  std::vector<std::u16string> m_others;  // the other names, in the order added
};

}  // namespace copybook::model
