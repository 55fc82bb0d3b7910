/*
 * Maps the stored switches to one backup API command, then turns the numeric result into message
 * text and a failure flag. takeArguments has to come before run, since without it both switches
 * stay false and run asks for the status. run hands its result to printResult, which alone can set
 * m_failed to true, and flushes the writer last.
 */
#include "backup/cli/backup_worker.h"

#include "backup/cli/backup_messages.h"

CBackupWorker::CBackupWorker(vq::io::PrintWriter* writer, vq::i18n::StringBundle* messages, const BackupApiEntries& api)
    : m_writer(writer), m_messages(messages), m_api(api) {}

CBackupWorker::~CBackupWorker() = default;

void CBackupWorker::takeArguments(const CBackupArgs& arguments) {
  m_turnOn = arguments.on();
  m_turnOff = arguments.off();
}

void CBackupWorker::run() {
  // Cleared here because printResult never resets it, so a second run does not inherit an earlier
  // failure.
  m_failed = false;
  VlBackupStatus result;
  if (m_turnOn) {
    result = m_api.setOn();
  } else if (m_turnOff) {
    // Any other state, an error included, is dropped here; the result of setOff decides the
    // outcome.
    if (m_api.getStatus() == BACKUP_ON_WITH_ERRORS) {
      m_writer->println(messageWithLogDirectory(*m_messages, m_api, u"STR_BU_ON_WITHERROR"));
    }
    result = m_api.setOff();
  } else {
    result = m_api.getStatus();
  }
  printResult(result);
  m_writer->flush();
}

void CBackupWorker::printResult(int32_t result) {
  switch (result) {
    case BACKUP_ON:
      m_writer->println(messageText(*m_messages, u"STR_BU_ON"));
      break;
    case BACKUP_ON_WITH_ERRORS:
      // Kept as specified: a script sees exit code 0 for a backup mode with errors.
      m_writer->println(messageWithLogDirectory(*m_messages, m_api, u"STR_BU_ON_WITHERROR"));
      break;
    case BACKUP_OFF:
      m_writer->println(messageText(*m_messages, u"STR_BU_OFF"));
      break;
    case BACKUP_BUSY:
      // Kept as specified: exit code 0, although the command did nothing.
      m_writer->println(messageText(*m_messages, u"STR_BU_BUSY"));
      break;
    case BACKUP_INSTALL_ERROR:
      m_failed = true;
      m_writer->println(messageText(*m_messages, u"STR_BU_INSTALL_ERROR"));
      m_writer->println();
      break;
    default:  // BACKUP_ERROR, BACKUP_NO_STATUS and values the API does not name
      m_failed = true;
      m_writer->println(messageWithLogDirectory(*m_messages, m_api, u"STR_BU_ERROR"));
      break;
  }
}
