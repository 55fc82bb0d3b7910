// CSchemaExecutor: one run of the copybook executor: parse and validate the XML
// description at a path into the schema model, then create its tables through the
// caller's session and database. Owns the run's message, the log file location and
// the mapping of every failure to the result 0 with a message.
//
// A run object lives for one call: construct, run, read the message, destroy. It
// keeps its own references to the parsed model, so the parser and its reader are
// released before creation starts; the caller's objects are not owned. Construction
// sets the process-wide log path. One run on one thread; runs in parallel share only
// the logger, the install-data text and the message bundles.
#pragma once

#include <cstdint>
#include <optional>

#include "classlib/collections/typed_collections.h"
#include "classlib/string.h"
#include "copybook/dataaccess/exec_interfaces.h"
#include "copybook/model/parent_table.h"
#include "copybook/model/variant_record.h"

class CSchemaExecutor {
 public:
  CSchemaExecutor(const vq::String& xmlPath, IExecSession* session, IExecDatabase* database);
  CSchemaExecutor(const CSchemaExecutor&) = delete;
  CSchemaExecutor& operator=(const CSchemaExecutor&) = delete;
  ~CSchemaExecutor();

  // 1 when every table was made, 0 otherwise; throws nothing.
  int16_t run();
  vq::String getMessage() const { return m_message; }
  const vq::String& getLogPath() const { return m_logPath; }

 private:
  // The parse; false when it ended by an exception (the message then says why).
  bool parse();
  int16_t createTables();

  vq::String m_xmlPath;
  vq::String m_logPath;
  vq::String m_message;
  vq::String m_dataFileName;
  // The model root after the parse: a main table or the variant records.
  std::optional<CParentTable> m_mainTable;
  std::optional<CVQObjectList<VARIANTRECORD>> m_variantRecords;
  int32_t m_tableKind = -1;
  IExecSession* m_session;
  IExecDatabase* m_database;
};
