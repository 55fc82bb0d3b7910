/*
 * Looks up each unit's byte in a two-level table and leaves surrogates, substitution and index
 * handling to the base class. convert and encodeChar share byteOf, so they agree on every unit;
 * U+20AC, for example, is read at pageIndex[0x20] + 0xAC.
 */
#include "classlib/text/charset/ctb_single_byte_table.h"

namespace vq::text::charset {

CTBSingleByteTable::CTBSingleByteTable(const char16_t* name, const int32_t* pageIndex, const uint8_t* data)
    : m_name(name), m_pageIndex(pageIndex), m_data(data) {}

CTBSingleByteTable::~CTBSingleByteTable() = default;

int32_t CTBSingleByteTable::convert(const char16_t* input, int32_t& inputIndex, int32_t inputEnd, uint8_t* output,
                                    int32_t& outputIndex, int32_t outputEnd) {
  // The tables by value: the loop's byte stores could otherwise alias the members.
  const int32_t* pageIndex = m_pageIndex;
  const uint8_t* data = m_data;
  return encodeUnits([pageIndex, data](char16_t u) { return byteOf(pageIndex, data, u); }, input, inputIndex,
                     inputEnd, output, outputIndex, outputEnd);
}

const char16_t* CTBSingleByteTable::getCharacterEncoding() const { return m_name; }

int32_t CTBSingleByteTable::encodeChar(uint32_t codePoint, uint8_t* destination, int32_t room) {
  // Reading the members through this is enough here: one lookup is made, with no loop to reload
  // them.
  return encodeOne([this](char16_t u) { return byteOf(m_pageIndex, m_data, u); }, codePoint, destination, room);
}

}  // namespace vq::text::charset
