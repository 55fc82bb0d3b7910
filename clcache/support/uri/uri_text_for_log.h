// The one text of a database URI that may reach a log, a trace or a message: the whole
// URI as stored, with the user-information password and the values of "pwd", "epwd"
// and "prompt" (any case) replaced by "NOTSHOWN". Pure functions of the URI: as
// thread-safe as reading it.
#pragma once

#include "classlib/string.h"
#include "clcache/support/uri/curi.h"
#include "clcache/support/uri/curi1.h"

vq::String UriTextForLog(const DBURI::CUri1& uri);
vq::String UriTextForLog(const DBURI::CUri& uri);
