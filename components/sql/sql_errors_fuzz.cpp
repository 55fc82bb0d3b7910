// Bad input: diagnostic records of any state, native error and text bytes (up to the
// 4,096 of the buffer, with or without NUL) fed to both readers, ended by any answer:
// no crash, and every message ends with the context of its component.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/sql/sql_errors.h"
#include "components/sql/vlodbc.h"
#include "platform/vcl/classes/component.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  size_t take(void* out, size_t n) {
    n = n < size - at ? n : size - at;
    if (n > 0) std::memcpy(out, data + at, n);
    at += n;
    return n;
  }
};

struct Record {
  char state[6] = {};
  int32_t native = 0;
  std::vector<char> text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Input in{data, size};
  uint8_t head[2];
  in.take(head, 2);
  static const int16_t kAnswers[] = {SQL_NO_DATA, SQL_ERROR, SQL_INVALID_HANDLE, SQL_STILL_EXECUTING, 2, 99};
  const int16_t last = kAnswers[head[1] % 6];
  std::vector<Record> records(head[0] % 5);
  for (Record& r : records) {
    in.take(r.state, 6);
    in.take(&r.native, 4);
    uint16_t length = 0;
    in.take(&length, 2);
    r.text.resize(length % 4097);
    r.text.resize(in.take(r.text.data(), r.text.size()));
  }
  const vlsql::DiagRecordReader reader = [&](int16_t number, vlsql::DiagRecord& record) -> int16_t {
    if (size_t(number) > records.size()) return last;
    const Record& r = records[size_t(number) - 1];
    std::memcpy(record.state, r.state, sizeof record.state);  // unended: the reader ends it
    record.native_error = r.native;
    // As the driver manager does: the text ends with NUL where there is room, and fills
    // the whole buffer unended where there is none.
    if (!r.text.empty()) std::memcpy(record.message, r.text.data(), r.text.size());
    if (r.text.size() < sizeof record.message) record.message[r.text.size()] = '\0';
    return number % 2 == 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  };
  vcl::TComponent* query = vcl::New<vcl::TComponent>(nullptr);
  query->SetName(u"Query1");
  const vlsql::EVlSqlEngineError engine(query, query, SQL_HANDLE_STMT, SQL_ERROR, reader);
  if (!engine.Message().ends_with(u". Component is Query1")) std::abort();
  if (engine.ErrorCount() != int32_t(records.size())) std::abort();
  const vlsql::EVlSqlInstallerEngineError installer(query, reader);
  if (!installer.Message().ends_with(u"Component is Query1")) std::abort();
  vcl::Free(query);
  return 0;
}
