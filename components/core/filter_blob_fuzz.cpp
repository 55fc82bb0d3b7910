// Reads any bytes as a filter-expression blob and walks every node reachable from the
// root through the view, as a reader of outside blobs would: the walk is bounded by
// half the node area's size in visits, so chains that loop end too.
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "components/core/filter_blob.h"

namespace {

void Walk(const vl::TCanView& view) {
  if (!view.Valid()) return;
  std::vector<uint32_t> pending{0};
  size_t budget = (view.Header().iLiteralStart - view.Header().iNodeStart) / 2;
  while (!pending.empty() && budget-- > 0) {
    uint32_t offset = pending.back();
    pending.pop_back();
    (void)view.ClassAt(offset);
    std::optional<vl::TCanNode> node = view.Node(offset);
    if (!node) continue;
    std::visit(
        [&](const auto& n) {
          using Record = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<Record, vl::tCANUnary>) {
            pending.push_back(n.iOperand1);
          } else if constexpr (std::is_same_v<Record, vl::tCANBinary> || std::is_same_v<Record, vl::tCANCompare>) {
            pending.push_back(n.iOperand1);
            pending.push_back(n.iOperand2);
          } else if constexpr (std::is_same_v<Record, vl::tCANContinue>) {
            pending.push_back(n.iContOperand);
          } else if constexpr (std::is_same_v<Record, vl::tCANListElem>) {
            pending.push_back(n.iOffset);
            if (n.iNextOffset != 0) pending.push_back(n.iNextOffset);
          } else if constexpr (std::is_same_v<Record, vl::tCANList>) {
            pending.push_back(n.iOffset);
          } else if constexpr (std::is_same_v<Record, vl::tCANField>) {
            (void)view.Literal(n.iNameOffset, 1);
          } else if constexpr (std::is_same_v<Record, vl::tCANConst>) {
            if (auto data = view.Literal(n.iOffset, n.iSize)) {
              volatile uint8_t sink = 0;
              for (uint8_t byte : *data) sink = sink ^ byte;
            }
          }
        },
        *node);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  Walk(vl::TCanView(bytes));
  // Every shorter span too, where a reader's cut would end.
  if (size > 0) Walk(vl::TCanView(bytes.first(size - 1)));
  return 0;
}
