// Runs outside bytes as a filter-expression blob on a record with values: the
// evaluator must answer or raise one of the framework's exceptions, whatever the
// nodes, offsets, literals or chains hold.
#include <cstddef>
#include <cstdint>
#include <span>

#include "components/core/parse_verifier.h"
#include "components/core/testing/expr_host.h"
#include "platform/vcl/rtl/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vl::testing::ExprHost host(
      {{u"Name", vcl::ftString, 20}, {u"Qty", vcl::ftInteger}, {u"Active", vcl::ftBoolean}, {u"Price", vcl::ftFloat}});
  host.Set(u"Name", vcl::Variant(u"abc"));
  host.Set(u"Qty", vcl::Variant(3));
  host.Set(u"Active", vcl::Null());
  host.Set(u"Price", vcl::Variant(2.5));
  try {
    vcl::Scoped<vl::TParseVerifier> verifier(vcl::New<vl::TParseVerifier>(host.Host(), std::span(data, size)));
    (void)verifier->Verify();
  } catch (const vcl::Exception&) {
  }
  return 0;
}
