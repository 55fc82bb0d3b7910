#include "components/rec/recmgr_api.h"

namespace vlrec {
namespace {

// Constant-initialised: the loader fills the addresses in before any code runs.
constinit RecmgrCalls calls{
    &::RovaBeginSession,
    &::RovaEndSession,
    &::RovaSetSessionOption,
    &::RovaGetExtErrStr,
};

}  // namespace

RecmgrCalls& RecmgrApi() { return calls; }

}  // namespace vlrec
