#include "backup/gui/text_wrap.h"

#include <cstdint>
#include <vector>

namespace vlbackupgui {
namespace {

struct CodePoint {
  size_t begin;
  size_t end;
  char32_t value;
};

std::vector<CodePoint> code_points(const std::string& text) {
  std::vector<CodePoint> points;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    size_t end = i + 1;
    for (; end < i + length && end < text.size(); ++end) value = (value << 6) | (text[end] & 0x3F);
    points.push_back({i, end, value});
    i = end;
  }
  return points;
}

bool wide(char32_t c) { return c >= 0x2E80; }

// Closing punctuation and the prolonged-sound mark never begin a line.
bool closes(char32_t c) {
  for (char32_t no_start : {U'、', U'。', U'，', U'．', U'）', U'」', U'』', U'！', U'？', U'ー', U'・'}) {
    if (c == no_start) return true;
  }
  return false;
}

}  // namespace

std::string wrap_to_width(const std::string& text, int width, const std::function<int(const std::string&)>& measure) {
  const std::vector<CodePoint> points = code_points(text);
  // The byte offsets where a line may end (its spaces dropped) and the next begin.
  std::vector<size_t> breaks;
  for (size_t i = 1; i < points.size(); ++i) {
    const char32_t before = points[i - 1].value, after = points[i].value;
    if (after == U' ' || closes(after)) continue;
    if (before == U' ' || wide(before) || wide(after)) breaks.push_back(points[i].begin);
  }
  breaks.push_back(text.size());

  auto trimmed = [&](size_t from, size_t to) {
    while (to > from && text[to - 1] == ' ') --to;
    return text.substr(from, to - from);
  };
  std::string out;
  size_t start = 0;
  size_t next = 0;  // the first break after `start`
  while (start < text.size()) {
    while (next < breaks.size() && breaks[next] <= start) ++next;
    size_t fits = next;  // taken even when too wide: a piece without a break stays whole
    while (fits + 1 < breaks.size() && measure(trimmed(start, breaks[fits + 1])) <= width) ++fits;
    if (!out.empty()) out += '\n';
    out += trimmed(start, breaks[fits]);
    start = breaks[fits];
    while (start < text.size() && text[start] == ' ') ++start;
  }
  return out;
}

}  // namespace vlbackupgui
