// The filter-expression blob (unit Vlparser): the compiled, pointer-free form of a
// filter, constraint or default-value expression. A 10-byte header, the node area from
// byte 10 (node offsets count from there; the root is at 0) and the literal area from
// iLiteralStart (literal offsets count from there). Every node starts with its class
// and operator bytes, then 16-bit words; all words are little-endian, nothing is
// padded. The records below have exactly the blob's layout; read and write them with
// memcpy, never through a cast pointer.
//
// TCanView reads a blob that came from outside without trusting it: every answer is
// checked against the areas and is nothing (an empty optional, a null pointer) when
// it would reach past them. A view refers to bytes it does not own. Thread-safe as a
// value.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <variant>

#include "components/core/dacore_api.h"

namespace vl {

static_assert(std::endian::native == std::endian::little, "the blob's words are little-endian, as this host's");

enum tNODEClass : uint8_t {
  nodeNULL = 0,
  nodeUNARY = 1,
  nodeBINARY = 2,
  nodeCOMPARE = 3,
  nodeFIELD = 4,
  nodeCONST = 5,
  nodeTUPLE = 6,
  nodeCONTINUE = 7,
  nodeUDF = 8,
  nodeLIST = 9,
  nodeFUNC = 10,
  nodeLISTELEM = 11,
};

enum tCANOp : uint8_t {
  canNOTDEFINED = 0,
  canISBLANK = 1,
  canNOTBLANK = 2,
  canEQ = 3,
  canNE = 4,
  canGT = 5,
  canLT = 6,
  canGE = 7,
  canLE = 8,
  canNOT = 9,
  canAND = 10,
  canOR = 11,
  canTUPLE2 = 12,
  canFIELD2 = 13,
  canCONST2 = 14,
  canMINUS = 15,
  canADD = 16,
  canSUB = 17,
  canMUL = 18,
  canDIV = 19,
  canMOD = 20,
  canREM = 21,
  canSUM = 22,
  canCOUNT = 23,
  canMIN = 24,
  canMAX = 25,
  canAVG = 26,
  canCONT = 27,
  canUDF2 = 28,
  canCONTINUE2 = 29,
  canLIKE = 30,
  canIN = 31,
  canLIST2 = 32,
  canUPPER = 33,
  canLOWER = 34,
  canFUNC2 = 35,
  canLISTELEM2 = 36,
  canASSIGN = 37,
};

#pragma pack(push, 1)

struct tCANExpr {
  uint16_t iVer;           // 2
  uint16_t iTotalSize;     // the whole blob, header included
  uint16_t iNodes;         // 0xFFFF: not counted
  uint16_t iNodeStart;     // 10
  uint16_t iLiteralStart;  // 10 + the node area's length
};

struct tCANHdr {
  tNODEClass nodeClass;
  tCANOp canOp;
};

struct tCANUnary {
  tCANHdr header;
  uint16_t iOperand1;
};

struct tCANBinary {
  tCANHdr header;
  uint16_t iOperand1;
  uint16_t iOperand2;
};

struct tCANCompare {
  tCANHdr header;
  uint16_t bCaseInsensitive;  // nonzero: ignore case
  uint16_t iPartialLen;       // nonzero: compare only this many characters
  uint16_t iOperand1;
  uint16_t iOperand2;
};

struct tCANField {
  tCANHdr header;
  uint16_t iFieldNum;
  uint16_t iNameOffset;  // literal: the name, NUL-terminated
};

struct tCANConst {
  tCANHdr header;
  uint16_t iType;  // a TFieldType ordinal
  uint16_t iSize;
  uint16_t iOffset;  // literal
};

struct tCANTuple {
  tCANHdr header;
  uint16_t iSize;
};

struct tCANContinue {
  tCANHdr header;
  uint16_t iContOperand;
};

struct tCANUdf {
  tCANHdr header;
  uint16_t iOffSzFuncName;
  uint16_t iOperands;
  uint16_t iDrvDialect;
  uint16_t iOffSzUDF;
};

struct tCANList {
  tCANHdr header;
  uint16_t iType;
  uint16_t iTotalSize;
  uint16_t iElemSize;
  uint16_t iElems;
  uint16_t iOffset;
};

struct tCANFunc {
  tCANHdr header;
  uint16_t iNameOffset;
  uint16_t iElemOffset;
};

struct tCANListElem {
  tCANHdr header;
  uint16_t iOffset;      // node: the element
  uint16_t iNextOffset;  // node: the next element, 0 at the last
};

#pragma pack(pop)

static_assert(sizeof(tCANExpr) == 10);
static_assert(sizeof(tCANHdr) == 2);
static_assert(sizeof(tCANUnary) == 4);
static_assert(sizeof(tCANBinary) == 6);
static_assert(sizeof(tCANCompare) == 10);
static_assert(sizeof(tCANField) == 6);
static_assert(sizeof(tCANConst) == 8);
static_assert(sizeof(tCANTuple) == 4);
static_assert(sizeof(tCANContinue) == 4);
static_assert(sizeof(tCANUdf) == 10);
static_assert(sizeof(tCANList) == 12);
static_assert(sizeof(tCANFunc) == 6);
static_assert(sizeof(tCANListElem) == 6);

// A node as read, by its class (1 to 11).
using TCanNode = std::variant<tCANUnary, tCANBinary, tCANCompare, tCANField, tCANConst, tCANTuple, tCANContinue,
                              tCANUdf, tCANList, tCANFunc, tCANListElem>;

// The record sizes by class; 0 for the null class.
inline constexpr uint16_t kCanNodeSizes[] = {0,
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

// The size of a node of `node_class`; nothing for a class outside 1 to 11.
W64DACORE_API std::optional<uint16_t> CanNodeSize(uint8_t node_class);

class W64DACORE_API TCanView {
 public:
  explicit TCanView(std::span<const uint8_t> blob);

  // The span holds the whole header, iTotalSize lies in 10 .. the span's size,
  // iNodeStart is 10 and iLiteralStart lies in 10 .. iTotalSize.
  bool Valid() const { return valid_; }
  // Only for a valid view.
  const tCANExpr& Header() const { return header_; }

  // The class byte of the node at `offset` when its node header lies in the node area.
  std::optional<uint8_t> ClassAt(uint32_t offset) const;
  // The node at `offset` when its class is 1 to 11 and it lies wholly in the node area.
  std::optional<TCanNode> Node(uint32_t offset) const;
  // Node's check without its copy, inline for the evaluator's walk: the node's first
  // byte (its class) when its class is 1 to 11 and it lies wholly in the node area,
  // else null. Read the record there with ReadNode of the class's record.
  const uint8_t* NodeBytes(uint32_t offset) const {
    constexpr uint64_t kHeader = sizeof(tCANExpr);
    if (!valid_ || kHeader + offset + sizeof(tCANHdr) > header_.iLiteralStart) return nullptr;
    const uint8_t* at = blob_.data() + kHeader + offset;
    if (at[0] < nodeUNARY || at[0] > nodeLISTELEM || kHeader + offset + kCanNodeSizes[at[0]] > header_.iLiteralStart) {
      return nullptr;
    }
    return at;
  }
  template <class Record>
  static Record ReadNode(const uint8_t* at) {
    Record record;
    std::memcpy(&record, at, sizeof(Record));
    return record;
  }
  // `size` bytes at `offset` when they lie wholly in the literal area.
  std::optional<std::span<const uint8_t>> Literal(uint32_t offset, uint32_t size) const {
    if (!valid_ || uint64_t{header_.iLiteralStart} + offset + size > header_.iTotalSize) return std::nullopt;
    return blob_.subspan(header_.iLiteralStart + offset, size);
  }

 private:
  std::span<const uint8_t> blob_;
  tCANExpr header_{};
  bool valid_ = false;
};

}  // namespace vl
