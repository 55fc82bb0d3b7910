// Parses outside bytes as a filter, constraint or default text over the expression
// fields (the first byte picks the options), then runs what parsed on a record with
// values and on one of nulls. Every failure must be one of the framework's exceptions.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "components/core/expr_parser.h"
#include "components/core/parse_verifier.h"
#include "components/core/testing/expr_host.h"
#include "platform/vcl/rtl/ansi.h"
#include "platform/vcl/rtl/exception.h"

namespace {

using vl::testing::ExprHost;

const ExprHost& Host() {
  static const ExprHost host({{u"Name", vcl::ftString, 20},
                              {u"Qty", vcl::ftInteger},
                              {u"Active", vcl::ftBoolean},
                              {u"Id", vcl::ftInteger},
                              {u"Price", vcl::ftFloat},
                              {u"Cur", vcl::ftCurrency},
                              {u"Sm", vcl::ftSmallint},
                              {u"Wd", vcl::ftWord},
                              {u"Big", vcl::ftLargeint},
                              {u"Order Date", vcl::ftDateTime}},
                             true);
  return host;
}

void Run(const ExprHost& host, std::span<const uint8_t> blob) {
  try {
    vcl::Scoped<vl::TParseVerifier> verifier(vcl::New<vl::TParseVerifier>(host.Host(), blob));
    (void)verifier->Verify();
  } catch (const vcl::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ExprHost& host = Host();
  const uint8_t flags = data[0];
  const auto parser_options = vl::TParserOptions::FromBits(flags & 0x3F);
  const auto filter_options = vcl::TFilterOptions::FromBits(static_cast<uint8_t>(flags >> 6));
  const vcl::String text = vcl::FromAnsi(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  try {
    vcl::Scoped<vl::TExprParser> parser(
        vcl::New<vl::TExprParser>(host.Host(), text, filter_options, parser_options, u"Qty", nullptr));
    for (const char16_t* field : {u"Name", u"Qty", u"Active", u"Price"}) host.Set(field, vcl::Null());
    Run(host, parser->FilterData());
    host.Set(u"Name", vcl::Variant(u"abc"));
    host.Set(u"Qty", vcl::Variant(3));
    host.Set(u"Active", vcl::Variant(true));
    host.Set(u"Price", vcl::Variant(2.5));
    Run(host, parser->FilterData());
  } catch (const vcl::Exception&) {
  }
  return 0;
}
