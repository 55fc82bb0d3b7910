// A dictionary element for the collection tests that records its deletion in a log
// the test owns.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "recmgr/dict/system_info.h"

namespace recmgr::testing {

class CountedElement final : public CSystemInfo {
 public:
  CountedElement(int id, std::vector<int>* deleted) : m_id(id), m_deleted(deleted) {
    std::snprintf(m_name, sizeof m_name, "Element%d", id);
  }
  ~CountedElement() override {
    if (m_deleted) m_deleted->push_back(m_id);
  }
  const char* name() const override { return m_name; }
  int32_t tableId() const override { return m_id; }
  int id() const { return m_id; }

 private:
  int m_id;
  std::vector<int>* m_deleted;
  char m_name[21] = {};
};

}  // namespace recmgr::testing
