// The system's paging files as KeldFsf sees them opened: a table sized from the
// "PagingFiles" setting, filled from its highest entry down.
#pragma once

#include "platform/ksim/kernel.h"

void KfsReadPagingFiles();
void KfsRecordPagingFile(PFILE_OBJECT file);
void KfsFreePagingFiles();
