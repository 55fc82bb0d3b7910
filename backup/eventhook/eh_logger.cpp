#include "backup/eventhook/eh_logger.h"

#include <cxxabi.h>

#include "backup/eventhook/handler_singleton.h"
#include "backup/eventhook/sw_registry.h"
#include "backup/eventhook/txt_log_writer.h"
#include "classlib/sync/scoped_lock.h"

namespace {

constexpr char16_t kMessageSet[] = u"VlBackupEHMsg";
constexpr char16_t kBaseName[] = u"\\swevent";

HandlerSingleton<CEHLogger>& holder() {
  static auto* const instance = new HandlerSingleton<CEHLogger>("CEHLogger::m_classLock");
  return *instance;
}

}  // namespace

CEHLogger::CEHLogger() : m_lock("CEHLogger::m_lock") {}

CEHLogger::~CEHLogger() = default;

vq::Reference<CEHLogger> CEHLogger::getInstance() { return holder().get(); }

void CEHLogger::release() {
  holder().release();
  vlqr::backup::TxtLogWriter::release();
}

void CEHLogger::init() {
  try {
    vq::sync::ScopedLock hold(&m_lock);
    if (m_initialized.load(std::memory_order_relaxed)) return;
    vq::Reference<vq::i18n::StringBundle> bundle = vq::i18n::StringBundle::getBundle(vq::String(kMessageSet));
    vq::String basePath = CSWRegistry().getLogsPath() + kBaseName;
    m_logger = vlqr::backup::CLogger::create(basePath, static_cast<uint32_t>(kSizeLimit),
                                             static_cast<uint32_t>(kSizeLimit >> 32), kGenerations);
    m_bundle = bundle;
    m_initialized.store(true, std::memory_order_release);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

bool CEHLogger::initialized() {
  if (!m_initialized.load(std::memory_order_acquire)) init();
  return m_initialized.load(std::memory_order_acquire);
}

void CEHLogger::log(int32_t level, const vq::String& text) {
  try {
    if (initialized()) m_logger->log(level, text);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

vq::String CEHLogger::getText(const vq::String& key) {
  try {
    if (initialized()) return m_bundle->getString(key);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
  return vq::String();
}
