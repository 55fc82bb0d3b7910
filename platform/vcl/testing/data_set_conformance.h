// The dataset conformance suite: what every dataset of the packages does over the
// same three rows, whatever its driver. A dataset class runs it unchanged through a
// factory type:
//
//   struct MyFactory {
//     // A closed dataset, owned by the caller, with the fields Id (integer), Name
//     // (string) and Data (BLOB) over the rows r1, r2, r3: Id 1-3, Name "r1".."r3",
//     // Data "blob1".."blob3".
//     static vcl::TDataSet* Make();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(My, DataSetConformance,
//       ::testing::Types<vcl::testing::WithBuffers<MyFactory, 1>,
//                        vcl::testing::WithBuffers<MyFactory, 3>>);
//
// WithBuffers attaches a data link of that many records, so each case runs with the
// ring at one record and at more.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcl/classes/object.h"
#include "platform/vcl/db/data_link.h"
#include "platform/vcl/db/data_set.h"
#include "platform/vcl/db/data_source.h"
#include "platform/vcl/db/field.h"

namespace vcl::testing {

template <class Factory, int32_t Count>
struct WithBuffers {
  static TDataSet* Make() { return Factory::Make(); }
  static constexpr int32_t kBufferCount = Count;
};

template <class Param>
class DataSetConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    data_set_.reset(Param::Make());
    source_.reset(New<TDataSource>(nullptr));
    link_.reset(New<TDataLink>());
    source_->SetDataSet(data_set_.get());
    link_->SetDataSource(source_.get());
    link_->SetBufferCount(Param::kBufferCount);
    data_set_->Open();
  }

  void TearDown() override {
    link_->SetDataSource(nullptr);
    source_->SetDataSet(nullptr);
  }

  TDataSet& Data() { return *data_set_; }
  String Name() { return data_set_->FieldByName(u"Name")->AsString(); }

  // The names from the first row to the last.
  std::vector<String> Names() {
    std::vector<String> names;
    for (data_set_->First(); !data_set_->Eof(); data_set_->Next()) names.push_back(Name());
    return names;
  }

  void Reopen() {
    data_set_->Close();
    data_set_->Open();
  }

  Scoped<TDataSet> data_set_;
  Scoped<TDataSource> source_;
  Scoped<TDataLink> link_;
};

TYPED_TEST_SUITE_P(DataSetConformance);

TYPED_TEST_P(DataSetConformance, ForwardVisitsTheRowsInOrder) {
  std::vector<String> names;
  std::vector<int32_t> numbers;
  for (this->Data().First(); !this->Data().Eof(); this->Data().Next()) {
    names.push_back(this->Name());
    numbers.push_back(this->Data().RecNo());
  }
  EXPECT_EQ((std::vector<String>{u"r1", u"r2", u"r3"}), names);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), numbers);
  EXPECT_EQ(3, this->Data().RecordCount());
}

TYPED_TEST_P(DataSetConformance, BackwardVisitsTheRowsInOrder) {
  std::vector<String> names;
  for (this->Data().Last(); !this->Data().Bof(); this->Data().Prior()) names.push_back(this->Name());
  EXPECT_EQ((std::vector<String>{u"r3", u"r2", u"r1"}), names);
}

TYPED_TEST_P(DataSetConformance, BookmarkRoundTrip) {
  this->Data().Next();
  const TBookmark r2 = this->Data().GetBookmark();
  ASSERT_FALSE(r2.empty());
  this->Data().Last();
  this->Data().GotoBookmark(r2);
  EXPECT_EQ(String(u"r2"), this->Name());
  EXPECT_TRUE(this->Data().BookmarkValid(r2));
  this->Data().Next();
  EXPECT_EQ(1, this->Data().CompareBookmarks(this->Data().GetBookmark(), r2));
}

TYPED_TEST_P(DataSetConformance, EditPersists) {
  this->Data().Next();
  this->Data().Edit();
  this->Data().FieldByName(u"Name")->SetAsString(u"changed");
  this->Data().Post();
  EXPECT_EQ(String(u"changed"), this->Name());
  this->Reopen();
  EXPECT_EQ((std::vector<String>{u"r1", u"changed", u"r3"}), this->Names());
}

TYPED_TEST_P(DataSetConformance, InsertGoesBeforeTheCurrentRow) {
  this->Data().Next();
  this->Data().Insert();
  this->Data().FieldByName(u"Id")->SetAsInteger(9);
  this->Data().FieldByName(u"Name")->SetAsString(u"new");
  this->Data().Post();
  EXPECT_EQ(String(u"new"), this->Name());
  EXPECT_EQ((std::vector<String>{u"r1", u"new", u"r2", u"r3"}), this->Names());
}

TYPED_TEST_P(DataSetConformance, AppendGoesToTheEnd) {
  this->Data().Append();
  this->Data().FieldByName(u"Id")->SetAsInteger(4);
  this->Data().FieldByName(u"Name")->SetAsString(u"r4");
  this->Data().Post();
  EXPECT_EQ(String(u"r4"), this->Name());
  this->Reopen();
  EXPECT_EQ((std::vector<String>{u"r1", u"r2", u"r3", u"r4"}), this->Names());
}

TYPED_TEST_P(DataSetConformance, DeleteShowsTheNextRow) {
  this->Data().Next();
  this->Data().Delete();
  EXPECT_EQ(String(u"r3"), this->Name());
  this->Data().Delete();
  EXPECT_EQ(String(u"r1"), this->Name());
  EXPECT_EQ((std::vector<String>{u"r1"}), this->Names());
}

TYPED_TEST_P(DataSetConformance, BlobWrittenAndReadBack) {
  EXPECT_EQ(String(u"blob1"), this->Data().FieldByName(u"Data")->AsString());
  const std::string bytes(5000, 'z');
  this->Data().Edit();
  this->Data().FieldByName(u"Data")->SetAsString(String(bytes.begin(), bytes.end()));
  this->Data().Post();
  this->Reopen();
  const String read = this->Data().FieldByName(u"Data")->AsString();
  EXPECT_EQ(String(bytes.begin(), bytes.end()), read);
  this->Data().Next();
  EXPECT_EQ(String(u"blob2"), this->Data().FieldByName(u"Data")->AsString());
}

REGISTER_TYPED_TEST_SUITE_P(DataSetConformance, ForwardVisitsTheRowsInOrder, BackwardVisitsTheRowsInOrder,
                            BookmarkRoundTrip, EditPersists, InsertGoesBeforeTheCurrentRow, AppendGoesToTheEnd,
                            DeleteShowsTheNextRow, BlobWrittenAndReadBack);

}  // namespace vcl::testing
