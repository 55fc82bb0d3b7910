# Registry group of the stand-in: the Reg* functions over a SQLite store (with an
# in-memory twin for tests), REGEDIT4 text, and the vqreg command.
target_sources(vqwin PRIVATE
  registry.cpp
  sqlite_registry_store.cpp
  registry_read_cache.cpp
  memory_registry_store.cpp
  regedit_text.cpp)
target_link_libraries(vqwin PRIVATE SQLite::SQLite3)

vq_program(NAME vqreg SRCS vqreg.cpp DEPS vqwin)

vq_test(NAME registry_store_test SRCS registry_store_test.cpp
  DEPS vqwin vqwin_testing SQLite::SQLite3 LABELS tsan)
vq_test(NAME registry_test SRCS registry_test.cpp odbc_ini_file_threads_test.cpp odbc_ini_view_threads_test.cpp DEPS vqwin vqwin_testing LABELS tsan)
include(${PROJECT_SOURCE_DIR}/cmake/vq_odbc.cmake)
vq_test(NAME vqreg_test SRCS vqreg_test.cpp odbc_ini_view_test.cpp DEPS vqwin vqwin_testing ${VQ_LIBODBCINST})
if(TARGET vqreg_test)
  add_dependencies(vqreg_test vqreg)
endif()

vq_benchmark(NAME registry_benchmark SRCS registry_benchmark.cpp
  DEPS vqwin vqwin_testing SQLite::SQLite3)

# unixODBC's files stand behind the registry's ODBC keys; its installer writes them.
target_sources(vqwin PRIVATE odbc_ini_file.cpp odbc_ini_view.cpp)
target_link_libraries(vqwin PRIVATE ${VQ_LIBODBCINST})
vq_test(NAME odbc_ini_file_test SRCS odbc_ini_file_test.cpp DEPS vqwin vqwin_testing ${VQ_LIBODBCINST})
vq_fuzz(NAME odbc_ini_read_fuzz SRCS odbc_ini_read_fuzz.cpp DEPS vqwin)
vq_benchmark(NAME odbc_ini_view_benchmark SRCS odbc_ini_view_benchmark.cpp DEPS vqwin vqwin_testing)
