// The one way our code includes ODBC: unixODBC's headers over the stand-in's Windows
// types. unixODBC would otherwise declare its own Windows names, which clash with
// ours; it is told they exist and given the few it still expects. Neither UNICODE
// (which maps the calls to their wide forms) nor SQL_WCHART_CONVERT (which makes
// SQLWCHAR a 4-byte wchar_t) is ever defined: text is 8-bit, wide text UTF-16.
#pragma once

#include "platform/win32/win_types.h"

#if defined(UNICODE) || defined(SQL_WCHART_CONVERT)
#error "ODBC is used through its 8-bit entry points with 2-byte wide characters"
#endif

#ifndef ALREADY_HAVE_WINDOWS_TYPE
#define ALREADY_HAVE_WINDOWS_TYPE 1
#endif
#ifndef SQL_API
#define SQL_API
#endif
#ifndef FAR
#define FAR
#endif
#ifndef CALLBACK
#define CALLBACK
#endif

typedef unsigned char UCHAR;
typedef signed char SCHAR;
typedef SCHAR SQLSCHAR;
typedef int SDWORD;
typedef unsigned int UDWORD;
typedef signed short int SWORD;
typedef unsigned short int UWORD;
typedef signed long SLONG;
typedef signed short SSHORT;
typedef unsigned short USHORT;
typedef double SDOUBLE;
typedef double LDOUBLE;
typedef float SFLOAT;
typedef void* PTR;
typedef signed short RETCODE;
typedef void* SQLHWND;

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <odbcinst.h>

static_assert(sizeof(SQLWCHAR) == 2 && __is_same(SQLWCHAR, char16_t), "wide ODBC text is UTF-16");
static_assert(sizeof(SQLLEN) == 8 && sizeof(SQLULEN) == 8, "lengths are 64-bit");
static_assert(sizeof(SQLINTEGER) == 4);
static_assert(sizeof(SQLSMALLINT) == 2 && sizeof(SQLRETURN) == 2);
static_assert(sizeof(SQLHANDLE) == 8);
static_assert(sizeof(DWORD) == 4 && sizeof(BOOL) == 4);
