# The real ODBC parts: unixODBC's driver manager and installer, and the two drivers the
# tests and the product's driver sections use. A missing one stops the configure step
# with the Debian package that brings it.
include_guard(GLOBAL)

function(vq_odbc_need var kind name package)
  if(kind STREQUAL "LIBRARY")
    find_library(${var} NAMES ${name})
  else()
    find_file(${var} NAMES ${name} PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc /usr/lib/odbc NO_DEFAULT_PATH)
  endif()
  if(NOT ${var})
    message(FATAL_ERROR "${name} not found: install the Debian package ${package}")
  endif()
endfunction()

vq_odbc_need(VQ_LIBODBC LIBRARY odbc unixodbc-dev)
vq_odbc_need(VQ_LIBODBCINST LIBRARY odbcinst unixodbc-dev)
# The drivers serve only the tests and benchmarks; a product build loads what the
# machine's odbcinst.ini names.
if(VQ_BUILD_TESTS OR VQ_BUILD_BENCHMARKS)
  vq_odbc_need(VQ_PSQLODBC_DRIVER FILE psqlodbca.so odbc-postgresql)
  vq_odbc_need(VQ_SQLITE_ODBC_DRIVER FILE libsqlite3odbc.so libsqliteodbc)
endif()
find_path(VQ_ODBC_INCLUDE NAMES sql.h odbcinst.h)
if(NOT VQ_ODBC_INCLUDE)
  message(FATAL_ERROR "sql.h not found: install the Debian package unixodbc-dev")
endif()
