// A concrete log writer for tests and benchmarks: one line per entry,
//   "[<timestamp>] [<name>] [<level>] <text>\n"
// built from the entry's fields' toString, each part left out when its field is
// missing. Same threading and errors as vq::log::AbstractLogWriter.
#pragma once

#include "classlib/io/writer.h"
#include "classlib/log/abstract_log_writer.h"
#include "classlib/log/ilog_entry.h"
#include "classlib/str_lit_info.h"
#include "classlib/string.h"

namespace vq::log::testing {

class LineLogWriter : public AbstractLogWriter {
 public:
  explicit LineLogWriter(io::Writer* writer) : AbstractLogWriter(writer) {}

  String format(const ILogEntry* entry) override {
    String line(128);
    for (const STRUCT_VQ_STR_LIT_INFO& name : {vqStrLit(u"timestamp"), vqStrLit(u"name"), vqStrLit(u"level")}) {
      String field(name);
      if (!entry->hasField(field)) continue;
      line.append(String(vqStrLit(u"[")));
      line.append(entry->getField(field)->toString());
      line.append(String(vqStrLit(u"] ")));
    }
    String text(vqStrLit(u"text"));
    if (entry->hasField(text)) line.append(entry->getField(text)->toString());
    line.append(String(vqStrLit(u"\n")));
    return line;
  }
};

}  // namespace vq::log::testing
