/*
 * Writes a word list as bytes with a NUL after each word and reads it back; empty words survive,
 * but a word that itself holds a NUL comes back as two.
 */
#include "platform/vcde/wire/control_arguments.h"

namespace vcde::wire {

std::vector<uint8_t> encodeControlArguments(const std::vector<std::string>& arguments) {
  std::vector<uint8_t> out;
  for (const std::string& a : arguments) {
    out.insert(out.end(), a.begin(), a.end());
    out.push_back(0);
  }
  return out;
}

bool decodeControlArguments(std::span<const uint8_t> payload, std::vector<std::string>* out) {
  std::vector<std::string> words;
  std::string word;
  for (uint8_t b : payload) {
    if (b == 0) {
      words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(char(b));
    }
  }
  // Left-over bytes mean the last NUL is missing.
  if (!word.empty()) return false;
  *out = std::move(words);
  return true;
}

}  // namespace vcde::wire
