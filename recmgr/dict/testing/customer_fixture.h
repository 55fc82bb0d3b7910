// CustomerFixture: the dictionary's tests on a small table. C:\DB1 with its base
// dictionary and CUSTOMER as table 4 ("CUSTOMER.vkd", flags 0x40) with the field rows
// ID (19, type 1, offset 0, size 4), NAME (20, type 0, 4, 30) and BORN (21, type 3, 35,
// 4, nullable), all written raw; its entry made from the row with its collections.
// Every test runs under the default version profile and under URI naming.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "recmgr/dict/attributes.h"
#include "recmgr/dict/base_dictionary.h"
#include "recmgr/dict/column_info.h"
#include "recmgr/dict/table_info.h"
#include "recmgr/dict/testing/column_fixture.h"
#include "recmgr/dict/testing/dictionary_fixture.h"
#include "recmgr/recmgr_array.h"

namespace recmgr::testing {

struct DefaultVersion {
  static constexpr const VersionProfile& kProfile = recmgr::testing::kDefaultProfile;
};
struct UriVersion {
  static constexpr const VersionProfile& kProfile = recmgr::testing::kUriProfile;
};

// C:\DB1 with its base dictionary and CUSTOMER as table 4 (ID, NAME, BORN), its entry
// made from the row with its collections.
template <class Version>
class CustomerFixture : public DictionaryFixture {
 protected:
  CustomerFixture() : DictionaryFixture(Version::kProfile) {}

  void withCustomer(const std::function<void()>& body) {
    withDatabase([&] {
      ASSERT_EQ(RecmgrCreateBaseDictionary(*database_), 0);
      Row file(kXFileRowSize);
      file[0] = 4;
      RecmgrPadField(file.data() + 2, "CUSTOMER", CTableInfo::kNameChars);
      RecmgrPadField(file.data() + 22, "CUSTOMER.vkd", CTableInfo::kLocationChars);
      file[86] = kXFileWrittenByLibrary;
      ASSERT_EQ(WriteRawRows("C:\\DB1\\file.ddf", {file}), 0);
      ASSERT_EQ(WriteFieldRows({{19, 4, "ID", 1, 0, 4, 0, 0},
                                {20, 4, "NAME", 0, 4, 30, 0, 0},
                                {21, 4, "BORN", 3, 35, 4, 0, 0x0004}}),
                0);
      row_ = file;
      remake();
      body();
      entry_.reset();
    });
  }
  // A fresh entry from the row, with its collections loaded now.
  void remake() {
    entry_.reset(CTableInfo::FromRow(database_, row_.data(), row_.size()));
    ASSERT_EQ(MakeEntryCollections(entry_.get(), opening_), 0);
  }
  CAttrib& attributes() { return *entry_->attributes(); }
  CColumnInfo* column(const char* name) {
    RecmgrArray* list = entry_->columnsSlot();
    for (int32_t i = 0; i < RecmgrArrayCount(list); ++i) {
      CSystemInfo* element = nullptr;
      RecmgrArrayGetAt(list, &element, i);
      if (std::strcmp(element->name(), name) == 0) return static_cast<CColumnInfo*>(element);
    }
    return nullptr;
  }
  Row row_;
  std::unique_ptr<CTableInfo> entry_;
};

using CustomerVersions = ::testing::Types<DefaultVersion, UriVersion>;

}  // namespace recmgr::testing
