// TStringList: the list of text lines that holds them itself.
//
// Lines compare through AnsiCompareStr when CaseSensitive, else AnsiCompareText (the
// default). A Sorted list keeps its lines in that order (objects follow their lines),
// places each Add by binary search and refuses Insert and Put (EListError); its
// Duplicates decide what an Add of a line it holds does: dupIgnore answers the held
// line's index, dupError raises EListError, dupAccept adds it. Find answers whether a
// sorted list holds the line and the index where it is or would go.
//
// Change notices: OnChanging runs before each change and OnChange after it, both only
// while no BeginUpdate is open (the outermost BeginUpdate runs OnChanging, the
// outermost EndUpdate OnChange). A raise from OnChanging vetoes the change: the list
// stays as it was. Objects are not owned. Not synchronised.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/vcl/classes/strings.h"

namespace vcl {

enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

class TStringList : public TStrings {
 public:
  using inherited = TStrings;

  void Destroy() override;

  String Get(int32_t index) const override;
  int32_t GetCount() const override;
  TObject* GetObject(int32_t index) const override;
  void Put(int32_t index, const String& text) override;
  void PutObject(int32_t index, TObject* object) override;
  void Insert(int32_t index, const String& text) override;
  void Delete(int32_t index) override;
  void Clear() override;
  int32_t Add(const String& text) override;
  int32_t AddObject(const String& text, TObject* object) override;
  int32_t IndexOf(std::u16string_view text) const override;

  // For a sorted list; an unsorted one is searched as if it were sorted.
  virtual bool Find(std::u16string_view text, int32_t& index) const;
  virtual void Sort();

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool case_sensitive);

  Event<void(TObject* sender)> OnChange;
  Event<void(TObject* sender)> OnChanging;

 protected:
  void SetUpdateState(bool updating) override;
  int CompareStrings(std::u16string_view a, std::u16string_view b) const override;
  virtual void Changing();
  virtual void Changed();

 private:
  struct Item {
    String text;
    TObject* object = nullptr;
  };

  void CheckIndex(int32_t index, int32_t limit) const;
  void InsertItem(int32_t index, const String& text, TObject* object);

  std::vector<Item> items_;
  TDuplicates duplicates_ = dupIgnore;
  bool sorted_ = false;
  bool case_sensitive_ = false;
};

}  // namespace vcl
