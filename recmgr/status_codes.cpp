#include "recmgr/status_codes.h"

namespace {

// An engine status range and what folding takes off it.
struct Fold {
  int32_t first;
  int32_t last;
  int32_t offset;
};

// In the order they are tested; a status outside them folds by kOtherOffset.
constexpr Fold kFolds[] = {
    {1, 399, 4999}, {2000, 2099, 5899}, {2300, 2399, 5699}, {3000, 3199, 6799}, {7000, 7099, 10599}, {8000, 8099, 11499},
};
constexpr int32_t kOtherOffset = 4999;

}  // namespace

int32_t RecmgrMapStatus(int32_t engineStatus) {
  if (engineStatus <= 0) return 0;
  for (const Fold& fold : kFolds) {
    if (engineStatus >= fold.first && engineStatus <= fold.last) return engineStatus - fold.offset;
  }
  return engineStatus - kOtherOffset;
}

int32_t RecmgrEngineStatusOf(int32_t code) {
  // The folded ranges of the table above, but the first, which the last row shares.
  for (const Fold& fold : kFolds) {
    if (fold.offset == kOtherOffset) continue;
    if (code >= fold.first - fold.offset && code <= fold.last - fold.offset) return code + fold.offset;
  }
  return code + kOtherOffset;
}
