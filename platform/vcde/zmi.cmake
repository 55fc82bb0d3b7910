# The management interface: libw64zmi.so (the calls the event handler imports) and the
# engine's side that answers them, which the server links.
set(ZMI_DIR ${CMAKE_CURRENT_SOURCE_DIR}/zmi)

vq_library(NAME vcde_zmi_fields SRCS ${ZMI_DIR}/zmi_fields.cpp DEPS vcde_wire)

# The stores behind the entries: database names (dbnames.cfg or memory), data sources
# (the registry or memory) and the simulated servers.
vq_library(NAME vcde_zmi_service SRCS ${ZMI_DIR}/zmi_service.cpp ${ZMI_DIR}/zmi_fault_table.cpp
  ${ZMI_DIR}/database_names.cpp ${ZMI_DIR}/engine_database_names.cpp ${ZMI_DIR}/data_sources.cpp
  ${ZMI_DIR}/simulated_servers.cpp ${ZMI_DIR}/registry_text.cpp
  DEPS vcde_zmi_fields vcde_store vcde_wire vqwin)

vq_library(NAME w64zmi SHARED SRCS ${ZMI_DIR}/zmi_api.cpp ${ZMI_DIR}/zmi_client.cpp ${ZMI_DIR}/zmi_handles.cpp
  DEPS vcde_zmi_fields vcde_wire vqwin)
target_link_options(w64zmi PRIVATE -Wl,--exclude-libs,ALL -Wl,--version-script=${ZMI_DIR}/w64zmi.map)
set_target_properties(w64zmi PROPERTIES LINK_DEPENDS ${ZMI_DIR}/w64zmi.map)
# The name under which the component packages load the library.
add_custom_command(TARGET w64zmi POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE_NAME:w64zmi> $<TARGET_FILE_DIR:w64zmi>/libw3zmiv78.so)

# A socket that answers management frames without an engine, for tests of its users.
vq_library(NAME vcde_zmi_testing SRCS ${ZMI_DIR}/testing/fake_management_server.cpp
  DEPS vcde_zmi_service vcde_wire)

vq_test(NAME vcde_zmi_test SRCS ${ZMI_DIR}/zmi_test.cpp
  DEPS w64zmi vcde_zmi_testing vcde_zmi_service vcde_wire vqwin vqwin_testing
  LABELS tsan)

# Against a real engine process, which the test starts from beside itself.
vq_test(NAME vcde_zmi_engine_test SRCS ${ZMI_DIR}/zmi_engine_test.cpp
  DEPS w64zmi w64vcif vcde_testing vcde_store vcde_wire vqwin vqwin_testing)
if(VQ_BUILD_TESTS)
  add_dependencies(vcde_zmi_engine_test vcde)
endif()

# Database names, data sources and connections against a real engine process.
vq_test(NAME vcde_zmi_databases_test SRCS ${ZMI_DIR}/zmi_databases_test.cpp
  DEPS w64zmi w64vcif vcde_zmi_service vcde_testing vcde_wire vqwin vqwin_testing)
if(VQ_BUILD_TESTS)
  add_dependencies(vcde_zmi_databases_test vcde)
endif()

vq_fuzz(NAME vcde_management_request_fuzz SRCS ${ZMI_DIR}/management_request_fuzz.cpp
  DEPS vcde_zmi_service vcde_zmi_fields vcde_wire vqwin vqwin_testing)

# The dictionary look-up against SQLite's point query behind the same frames.
if(VQ_BUILD_BENCHMARKS)
  find_package(SQLite3 REQUIRED)
  vq_library(NAME vcde_zmi_bench_peer SRCS ${ZMI_DIR}/testing/sqlite_management_peer.cpp
    DEPS vcde_zmi_fields vcde_wire vqwin SQLite::SQLite3)
  vq_benchmark(NAME vcde_zmi_benchmark SRCS ${ZMI_DIR}/zmi_benchmark.cpp
    DEPS w64zmi vcde_zmi_bench_peer vcde_bench_peers vcde_testing vqwin vqwin_testing)
  add_dependencies(vcde_zmi_benchmark vcde)
endif()
