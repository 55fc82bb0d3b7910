/*
 * Checks a blob's header once, in the constructor, and answers lookups only if it passed. ClassAt
 * tests just the two node header bytes, while Node relies on NodeBytes to test the whole record
 * before copying it out.
 */
#include "components/core/filter_blob.h"

#include <cstring>

namespace vl {
namespace {

constexpr uint32_t kHeaderSize = sizeof(tCANExpr);

}  // namespace

std::optional<uint16_t> CanNodeSize(uint8_t node_class) {
  if (node_class < nodeUNARY || node_class > nodeLISTELEM) return std::nullopt;
  return kCanNodeSizes[node_class];
}

TCanView::TCanView(std::span<const uint8_t> blob) : blob_(blob) {
  if (blob.size() < kHeaderSize) return;
  std::memcpy(&header_, blob.data(), kHeaderSize);
  // A span longer than iTotalSize is accepted, and the bytes after the total stay out of reach.
  valid_ = header_.iTotalSize >= kHeaderSize && header_.iTotalSize <= blob.size() && header_.iNodeStart == kHeaderSize &&
           header_.iLiteralStart >= kHeaderSize && header_.iLiteralStart <= header_.iTotalSize;
}

std::optional<uint8_t> TCanView::ClassAt(uint32_t offset) const {
  // The sum is made in 64 bits: in 32 bits, offset 0xFFFFFFFF would wrap to 11 and pass.
  if (!valid_ || uint64_t{kHeaderSize} + offset + sizeof(tCANHdr) > header_.iLiteralStart) return std::nullopt;
  return blob_[kHeaderSize + offset];
}

std::optional<TCanNode> TCanView::Node(uint32_t offset) const {
  const uint8_t* at = NodeBytes(offset);
  if (at == nullptr) return std::nullopt;
  switch (*at) {
    case nodeUNARY: return ReadNode<tCANUnary>(at);
    case nodeBINARY: return ReadNode<tCANBinary>(at);
    case nodeCOMPARE: return ReadNode<tCANCompare>(at);
    case nodeFIELD: return ReadNode<tCANField>(at);
    case nodeCONST: return ReadNode<tCANConst>(at);
    case nodeTUPLE: return ReadNode<tCANTuple>(at);
    case nodeCONTINUE: return ReadNode<tCANContinue>(at);
    case nodeUDF: return ReadNode<tCANUdf>(at);
    case nodeLIST: return ReadNode<tCANList>(at);
    case nodeFUNC: return ReadNode<tCANFunc>(at);
    // NodeBytes has refused classes outside 1 to 11, so only class 11 arrives here.
    default: return ReadNode<tCANListElem>(at);
  }
}

}  // namespace vl
