#include "copybook/exec/schema_executor.h"

#include "copybook/exec/table_creator.h"
#include "copybook/model/variant_record_list.h"
#include "copybook/support/logger.h"
#include "copybook/support/message_bundle.h"
#include "copybook/support/registry_reader.h"
#include "copybook/xml/sax/sax_exceptions.h"
#include "copybook/xml/schema_parser.h"

namespace {

constexpr int32_t kUnknownError = -1;

}  // namespace

CSchemaExecutor::CSchemaExecutor(const vq::String& xmlPath, IExecSession* session, IExecDatabase* database)
    : m_xmlPath(xmlPath), m_session(session), m_database(database) {
  m_logPath = CRegistryReader::getInstance()->getInstallData();
  m_logPath += vq::String(u"logs\\copybookexec.log");
  CLogger::getInstance()->setLogPath(m_logPath);
}

CSchemaExecutor::~CSchemaExecutor() = default;

int16_t CSchemaExecutor::run() {
  if (!parse()) return 0;
  return createTables();
}

bool CSchemaExecutor::parse() {
  try {
    CSchemaParser parser(m_xmlPath);
    parser.parse(m_message);
    m_tableKind = parser.getTableKind();
    parser.getDataFileName(m_dataFileName);
    // Own references to the model, which the parser's handler frees with it.
    if (void* root = parser.getRoot()) {
      if (m_tableKind == 0) {
        m_mainTable.emplace(*static_cast<const CParentTable*>(root));
      } else if (m_tableKind == 1) {
        m_variantRecords.emplace(static_cast<const VariantRecordList*>(root)->getVariantRecords());
      }
    }
    return true;
  } catch (const vq::xml::sax::ParseException&) {
    if (m_message.getLength() != 0) CLogger::getInstance()->log(m_message);
  } catch (const vq::xml::sax::SaxException&) {
    // Whoever raised it set the message and logged it.
  } catch (...) {
    CMessageBundle().getExecMessage(kUnknownError, m_message);
    CLogger::getInstance()->log(m_message);
  }
  return false;
}

int16_t CSchemaExecutor::createTables() {
  // Guarded, unlike the parse's callers expect of the rest: memory exhaustion in the
  // class library must end the run with a message, not cross the component boundary.
  try {
    const void* root = m_mainTable ? static_cast<const void*>(&*m_mainTable)
                                   : m_variantRecords ? static_cast<const void*>(&*m_variantRecords) : nullptr;
    CTableCreator creator(m_message, root, m_tableKind, m_session, m_database, m_dataFileName);
    return creator.createTables();
  } catch (...) {
    try {
      CMessageBundle().getExecMessage(kUnknownError, m_message);
      CLogger::getInstance()->log(m_message);
    } catch (...) {
      // Nothing more can be said.
    }
    return 0;
  }
}
