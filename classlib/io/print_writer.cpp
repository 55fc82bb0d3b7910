/*
 * Turns values into text and hands it to the inherited write. Each println with an argument calls
 * the matching print and then println(), the one place that adds the line feed and flushes. These
 * calls are virtual, so overriding a print form also changes its println.
 */
#include "classlib/io/print_writer.h"

#include <charconv>

#include "classlib/string.h"

namespace vq::io {

PrintWriter::PrintWriter(Writer* out, bool autoFlush) : FilterWriter(out), m_autoFlush(autoFlush) {}

PrintWriter::~PrintWriter() = default;

void PrintWriter::print(const String& text) { write(text); }

void PrintWriter::print(const char* text) {
  if (text) write(String(text, -1, nullptr));
}

void PrintWriter::print(const char16_t* text) { write(text); }

void PrintWriter::print(double value) { write(String::valueOf(value)); }

void PrintWriter::print(float value) { write(String::valueOf(value)); }

void PrintWriter::print(long value) {
  // vq::String formats 32-bit integers only.
  char digits[24];
  // A 64-bit long needs at most 20 characters, sign included, so 24 always suffice and the error
  // code can be ignored. No terminator is written; the returned end bounds the digits.
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  char16_t text[24];
  int32_t length = 0;
  // The output is ASCII digits and perhaps a minus sign, so widening each char gives its UTF-16
  // unit: -42 becomes three units.
  for (const char* digit = digits; digit != end; ++digit) text[length++] = static_cast<char16_t>(*digit);
  write(text, length);
}

void PrintWriter::print(int value) { write(String::valueOf(static_cast<int32_t>(value))); }

void PrintWriter::print(char16_t character) { write(character); }

void PrintWriter::print(bool value) { write(String::valueOf(value)); }

void PrintWriter::println(const String& text) {
  print(text);
  println();
}

void PrintWriter::println(const char* text) {
  print(text);
  println();
}

void PrintWriter::println(const char16_t* text) {
  print(text);
  println();
}

void PrintWriter::println(double value) {
  print(value);
  println();
}

void PrintWriter::println(float value) {
  print(value);
  println();
}

void PrintWriter::println(long value) {
  print(value);
  println();
}

void PrintWriter::println(int value) {
  print(value);
  println();
}

void PrintWriter::println(char16_t character) {
  print(character);
  println();
}

void PrintWriter::println(bool value) {
  print(value);
  println();
}

void PrintWriter::println() {
  write(u'\n');
  if (m_autoFlush) flush();
}

}  // namespace vq::io
