// vq::util::PathNormalizer: removes "." and ".." components and repeated separators
// from a path text with a small state machine, writing one kind of separator.
//
// Either "\" or "/" is read as a separator; the one chosen at construction is written.
// A separator is written only when a name follows it (or it ends the text). A ".."
// removes the name before it; leading ".." components of a relative text stay, and so
// does a ".." that follows only other ".." components. In a text that begins with a
// separator (rooted), a ".." never removes that root: at the root it is dropped, so
// "\a\..\..\b" gives "\b" and "\.." gives "\".
//
// The working state lives in the object during normalize, so one thread uses a
// normaliser at a time; it is reset at every call. Nothing here blocks.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/object.h"
#include "classlib/string.h"
#include "classlib/vqcl_api.h"

namespace vq::util {

class VQCL_API PathNormalizer : public Object {
 public:
  // 0 or 2 write "\", 1 writes "/"; any other value throws vq::Exception
  // "Invalid slash type specified.".
  explicit PathNormalizer(int32_t slashType);
  ~PathNormalizer() override;

  // The normalised text; an empty text gives an empty text.
  String normalize(const String& text);

 private:
  enum Input : int32_t { kInDot, kInSeparator, kInOther, kInEnd };

  // The helpers are internal to the library: hidden, so calls to them are direct.
  [[gnu::visibility("hidden")]] static Input classify(char16_t character);
  // One character read: the next state, its transition's output, and the character
  // itself when the machine is inside a name.
  [[gnu::visibility("hidden")]] void advance(Input input, char16_t character);
  // A ".." component followed by a separator; answers the next state.
  [[gnu::visibility("hidden")]] int32_t popComponent();
  // A ".." component that ends the text.
  [[gnu::visibility("hidden")]] void popComponentAtEnd();
  // Whether the last component written (after the last separator) is "..".
  [[gnu::visibility("hidden")]] bool lastComponentIsDotDot() const;
  void emit(char16_t character) { m_output.push_back(character); }
  void emitDotDot() {
    emit(u'.');
    emit(u'.');
  }

  char16_t m_separator;
  // Working state of the call in progress.
  int32_t m_state = 0;
  int32_t m_index = 0;    // of the character being read
  bool m_rooted = false;  // the text began with a separator
  std::u16string m_output;
};

}  // namespace vq::util
