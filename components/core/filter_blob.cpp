#include "components/core/filter_blob.h"

#include <cstring>

namespace vl {
namespace {

constexpr uint32_t kHeaderSize = sizeof(tCANExpr);

template <class Record>
TCanNode Read(const uint8_t* at) {
  Record record;
  std::memcpy(&record, at, sizeof(Record));
  return record;
}

}  // namespace

std::optional<uint16_t> CanNodeSize(uint8_t node_class) {
  static constexpr uint16_t kSizes[] = {0,
                                        sizeof(tCANUnary),
                                        sizeof(tCANBinary),
                                        sizeof(tCANCompare),
                                        sizeof(tCANField),
                                        sizeof(tCANConst),
                                        sizeof(tCANTuple),
                                        sizeof(tCANContinue),
                                        sizeof(tCANUdf),
                                        sizeof(tCANList),
                                        sizeof(tCANFunc),
                                        sizeof(tCANListElem)};
  if (node_class < nodeUNARY || node_class > nodeLISTELEM) return std::nullopt;
  return kSizes[node_class];
}

TCanView::TCanView(std::span<const uint8_t> blob) : blob_(blob) {
  if (blob.size() < kHeaderSize) return;
  std::memcpy(&header_, blob.data(), kHeaderSize);
  valid_ = header_.iTotalSize >= kHeaderSize && header_.iTotalSize <= blob.size() && header_.iNodeStart == kHeaderSize &&
           header_.iLiteralStart >= kHeaderSize && header_.iLiteralStart <= header_.iTotalSize;
}

std::optional<uint8_t> TCanView::ClassAt(uint32_t offset) const {
  if (!valid_ || uint64_t{kHeaderSize} + offset + sizeof(tCANHdr) > header_.iLiteralStart) return std::nullopt;
  return blob_[kHeaderSize + offset];
}

std::optional<TCanNode> TCanView::Node(uint32_t offset) const {
  std::optional<uint8_t> node_class = ClassAt(offset);
  if (!node_class) return std::nullopt;
  std::optional<uint16_t> size = CanNodeSize(*node_class);
  if (!size || uint64_t{kHeaderSize} + offset + *size > header_.iLiteralStart) return std::nullopt;
  const uint8_t* at = blob_.data() + kHeaderSize + offset;
  switch (*node_class) {
    case nodeUNARY: return Read<tCANUnary>(at);
    case nodeBINARY: return Read<tCANBinary>(at);
    case nodeCOMPARE: return Read<tCANCompare>(at);
    case nodeFIELD: return Read<tCANField>(at);
    case nodeCONST: return Read<tCANConst>(at);
    case nodeTUPLE: return Read<tCANTuple>(at);
    case nodeCONTINUE: return Read<tCANContinue>(at);
    case nodeUDF: return Read<tCANUdf>(at);
    case nodeLIST: return Read<tCANList>(at);
    case nodeFUNC: return Read<tCANFunc>(at);
    default: return Read<tCANListElem>(at);
  }
}

std::optional<std::span<const uint8_t>> TCanView::Literal(uint32_t offset, uint32_t size) const {
  if (!valid_ || uint64_t{header_.iLiteralStart} + offset + size > header_.iTotalSize) return std::nullopt;
  return blob_.subspan(header_.iLiteralStart + offset, size);
}

}  // namespace vl
