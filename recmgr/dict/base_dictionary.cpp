/*
 * Makes all three files before it registers any, because a registration writes rows into file.ddf,
 * field.ddf and index.ddf alike, so even the first one needs the other two open.
 */
#include "recmgr/dict/base_dictionary.h"

#include "recmgr/dict/dictionary_file_create.h"
#include "recmgr/dict/dictionary_files.h"
#include "recmgr/recmgr_database.h"
#include "recmgr/tvrn_file.h"

namespace {

constexpr DictionaryFile kBase[] = {DictionaryFile::File, DictionaryFile::Field, DictionaryFile::Index};
constexpr size_t kStatVersionAt = 5;

}  // namespace

int32_t RecmgrCreateBaseDictionary(CRecmgrDatabase& database) {
  for (DictionaryFile file : kBase) {
    if (int32_t status = RecmgrMakeDictionaryFile(database, RecmgrDictionaryDefinition(file), &database.fileSlot(file)))
      return status;
    // Once file.ddf is open its version byte is the dictionary's format version.
    if (file == DictionaryFile::File) {
      uint8_t* statistics = nullptr;
      // A failed Stat does not stop the creation; the format version then stays as it was.
      if (database.fileSlot(file)->Stat(&statistics) == 0) database.setFormatVersion(statistics[kStatVersionAt]);
    }
  }
  // Nothing is undone here on failure.
  for (DictionaryFile file : kBase)
    if (int32_t status = RecmgrRegisterDictionaryFile(database, RecmgrDictionaryDefinition(file))) return status;
  return 0;
}
