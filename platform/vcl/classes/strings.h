// TStrings: the abstract list of text lines, each with an object beside it.
//
// A concrete list provides Get, GetCount and the changes (Put, Insert, Delete,
// Clear); the rest works through them: Add and AddObject append, IndexOf compares
// through CompareStrings, and the name=value helpers read a line "name=value"
// (Names, Values, ValueFromIndex, IndexOfName; names compare ignoring case, and
// setting a value to "" deletes its line).
//
// Text joins the lines each ended by CR LF and splits on CR LF, LF or CR (a last
// line without an end counts, an empty text is no line). CommaText joins with ','
// and quotes with '"' a line that holds a blank, a control character, ',' or '"'
// (inner quotes doubled; a single empty line is ""); it splits on ',' and on blanks
// outside quotes, a quote never closed running to the end.
//
// BeginUpdate and EndUpdate nest; the outermost pair calls SetUpdateState, which a
// list uses to hold back its change notices. Objects are not owned. Not synchronised.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/vcl/classes/persistent.h"

namespace vcl {

class TStrings : public TPersistent {
 public:
  using inherited = TPersistent;

  virtual String Get(int32_t index) const;
  virtual int32_t GetCount() const;
  virtual TObject* GetObject(int32_t index) const;
  virtual void Put(int32_t index, const String& text);
  virtual void PutObject(int32_t index, TObject* object);
  virtual void Insert(int32_t index, const String& text);
  virtual void Delete(int32_t index);
  virtual void Clear();
  virtual int32_t Add(const String& text);
  virtual int32_t AddObject(const String& text, TObject* object);
  void InsertObject(int32_t index, const String& text, TObject* object);
  virtual int32_t IndexOf(std::u16string_view text) const;
  int32_t IndexOfName(std::u16string_view name) const;
  int32_t IndexOfObject(const TObject* object) const;
  void AddStrings(TStrings* strings);
  void Assign(TPersistent* source) override;

  int32_t Count() const { return GetCount(); }
  String Strings(int32_t index) const { return Get(index); }
  TObject* Objects(int32_t index) const { return GetObject(index); }

  String Names(int32_t index) const;
  String Values(std::u16string_view name) const;
  void SetValues(std::u16string_view name, std::u16string_view value);
  String ValueFromIndex(int32_t index) const;

  String Text() const;
  void SetText(std::u16string_view text);
  String CommaText() const;
  void SetCommaText(std::u16string_view text);

  void BeginUpdate();
  void EndUpdate();

 protected:
  virtual void SetUpdateState(bool updating);
  // The order of IndexOf and of sorting; 0 for equal lines.
  virtual int CompareStrings(std::u16string_view a, std::u16string_view b) const;
  int32_t UpdateCount() const { return update_count_; }

 private:
  int32_t update_count_ = 0;
};

}  // namespace vcl
