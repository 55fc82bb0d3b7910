# The engine's server side, its client interface library and the control tool.
set(VCDE_DIR ${CMAKE_CURRENT_SOURCE_DIR})

# Frames on the socket: shared by the server, the client library, vcdectl and the
# management interface library.
vq_library(NAME vcde_wire SRCS
  ${VCDE_DIR}/wire/frame.cpp
  ${VCDE_DIR}/wire/frame_reader.cpp
  ${VCDE_DIR}/wire/record_request.cpp
  ${VCDE_DIR}/wire/record_reply.cpp
  ${VCDE_DIR}/wire/control_arguments.cpp
  ${VCDE_DIR}/wire/hex_text.cpp
  DEPS vqwin)

# The server: sessions, cursors, the record operations, connections and the listener.
vq_library(NAME vcde_server SRCS
  ${VCDE_DIR}/server/position_block.cpp
  ${VCDE_DIR}/server/session.cpp
  ${VCDE_DIR}/server/session_table.cpp
  ${VCDE_DIR}/server/client_path.cpp
  ${VCDE_DIR}/server/engine_request.cpp
  ${VCDE_DIR}/server/cursor_operations.cpp
  ${VCDE_DIR}/server/session_transaction.cpp
  ${VCDE_DIR}/server/transaction_operations.cpp
  ${VCDE_DIR}/server/record_locks.cpp
  ${VCDE_DIR}/server/undo_recovery.cpp
  ${VCDE_DIR}/server/physical_operations.cpp
  ${VCDE_DIR}/server/index_operations.cpp
  ${VCDE_DIR}/server/percentage_operations.cpp
  ${VCDE_DIR}/server/chunk_operations.cpp
  ${VCDE_DIR}/server/extended_descriptor.cpp
  ${VCDE_DIR}/server/extended_filter.cpp
  ${VCDE_DIR}/server/extended_read.cpp
  ${VCDE_DIR}/server/owner_operations.cpp
  ${VCDE_DIR}/server/file_operations.cpp
  ${VCDE_DIR}/server/file_dump.cpp
  ${VCDE_DIR}/server/extended_status.cpp
  ${VCDE_DIR}/server/record_dispatcher.cpp
  ${VCDE_DIR}/server/control_commands.cpp
  ${VCDE_DIR}/server/connection.cpp
  ${VCDE_DIR}/server/management_records.cpp
  ${VCDE_DIR}/server/engine_server.cpp
  ${VCDE_DIR}/server/cache_controls.cpp
  ${VCDE_DIR}/server/cache_control_commands.cpp
  ${VCDE_DIR}/server/cache_sessions.cpp
  ${VCDE_DIR}/server/invalidation_delivery.cpp
  ${VCDE_DIR}/server/server_requests.cpp
  ${VCDE_DIR}/server/forwarded_requests.cpp
  ${VCDE_DIR}/server/cache_answers.cpp
  PUBLIC_DEPS vcde_store vcde_projector vcde_zmi_service vcde_wire vqwin
  DEPS vq_page_codec clcache_session_wire)

# One engine per root: the engine program takes the root's lock, vcdectl reads its holder.
vq_library(NAME vcde_engine_lock SRCS ${VCDE_DIR}/server/engine_lock.cpp DEPS vqwin)
vq_program(NAME vcde SRCS ${VCDE_DIR}/server/main.cpp DEPS vcde_server vcde_engine_lock vqwin)

# --- Continuous operation (op 42), owner names (op 14 key -126) and their controls.
# The per-file faults match paths with the pattern matcher's own compiled patterns.
target_sources(vcde_server PRIVATE
  ${VCDE_DIR}/server/continuous_operation_controls.cpp
  ${VCDE_DIR}/server/file_list_text.cpp
  ${VCDE_DIR}/server/continuous_operation.cpp
  ${VCDE_DIR}/server/file_query.cpp)
target_link_libraries(vcde_server PRIVATE pathmatch_pattern)
vq_test(NAME vcde_owner_name_scramble_test SRCS ${VCDE_DIR}/owner_name_scramble_test.cpp)
vq_test(NAME vcde_continuous_operation_test SRCS ${VCDE_DIR}/server/continuous_operation_test.cpp
  DEPS vcde_server vqwin vqwin_testing LABELS tsan)
vq_test(NAME vcde_continuous_operation_process_test SRCS ${VCDE_DIR}/server/continuous_operation_process_test.cpp
  DEPS w64vcif vcde_ctl vcde_testing vcde_wire vqwin vqwin_testing)
if(TARGET vcde_continuous_operation_process_test)
  add_dependencies(vcde_continuous_operation_process_test vcde vcdectl)
endif()
# --- end of continuous operation.

# --- Hook host: the registered hook modules, their hand-shake, services and callback.
target_sources(vcde_server PRIVATE
  ${VCDE_DIR}/hook/hook_settings.cpp
  ${VCDE_DIR}/hook/hook_callback_slot.cpp
  ${VCDE_DIR}/hook/request_block_adaptor.cpp
  ${VCDE_DIR}/hook/hook_services.cpp
  ${VCDE_DIR}/hook/hook_module_loader.cpp
  ${VCDE_DIR}/hook/hook_handshake.cpp
  ${VCDE_DIR}/hook/hook_host.cpp)
target_link_libraries(vcde_server PRIVATE ${CMAKE_DL_LIBS})
if(VQ_BUILD_TESTS)
  # Test hooks: a pass-through one and one whose hand-shake is one byte off. Mixed-case
  # names, so the lower-cased registered path needs the case-insensitive match.
  vq_library(NAME vcde_pass_through_hook SHARED SRCS ${VCDE_DIR}/testing/pass_through_hook.cpp
    OUTPUT_NAME VcdePassThroughHook)
  vq_library(NAME vcde_off_by_one_hook SHARED SRCS ${VCDE_DIR}/testing/pass_through_hook.cpp
    OUTPUT_NAME VcdeOffByOneHook)
  target_compile_definitions(vcde_off_by_one_hook PRIVATE PASS_THROUGH_HOOK_OFF_BY_ONE)
endif()
vq_test(NAME vcde_hook_abi_test SRCS ${VCDE_DIR}/hook_abi_test.cpp)
vq_test(NAME vcde_hook_callback_slot_test SRCS ${VCDE_DIR}/hook/hook_callback_slot_test.cpp
  DEPS vcde_server vqwin LABELS tsan)
vq_test(NAME vcde_hook_services_test SRCS ${VCDE_DIR}/hook/hook_services_test.cpp
  DEPS vcde_server vcde_store vqwin vqwin_testing LABELS tsan)
vq_test(NAME vcde_hook_host_test SRCS ${VCDE_DIR}/hook/hook_host_test.cpp
  DEPS w64vcif vcde_ctl vcde_testing vcde_wire vqwin vqwin_testing LABELS tsan)
if(TARGET vcde_hook_host_test)
  add_dependencies(vcde_hook_host_test vcde vcde_pass_through_hook vcde_off_by_one_hook)
endif()
# --- end of the hook host.

# libw64vcif.so: the client interface, exactly its seven entries.
vq_library(NAME w64vcif SHARED SRCS
  ${VCDE_DIR}/client/engine_link.cpp
  ${VCDE_DIR}/client/link_pool.cpp
  ${VCDE_DIR}/client/client_sessions.cpp
  ${VCDE_DIR}/client/record_call.cpp
  ${VCDE_DIR}/client/vcif_api.cpp
  DEPS vcde_wire vqwin)
# Template code instantiated here would otherwise be exported too.
target_link_options(w64vcif PRIVATE -Wl,--exclude-libs,ALL -Wl,--version-script=${VCDE_DIR}/client/w64vcif.map)
# Its callers' binding unloads it after the last session's stop and loads it again on
# the next request; staying mapped makes that a count, not a re-mapping.
target_link_options(w64vcif PRIVATE -Wl,-z,nodelete)
set_target_properties(w64vcif PROPERTIES LINK_DEPENDS ${VCDE_DIR}/client/w64vcif.map)

# vcdectl: the control tool; its record commands go through libw64vcif.so.
find_package(OpenSSL REQUIRED)
vq_library(NAME vcde_ctl SRCS
  ${VCDE_DIR}/ctl/test_records.cpp
  ${VCDE_DIR}/ctl/engine_file.cpp
  ${VCDE_DIR}/ctl/engine_control.cpp
  ${VCDE_DIR}/ctl/engine_start.cpp
  ${VCDE_DIR}/ctl/install_command.cpp
  ${VCDE_DIR}/ctl/record_commands.cpp
  ${VCDE_DIR}/ctl/continuous_operation_commands.cpp
  ${VCDE_DIR}/ctl/cache_dump_command.cpp
  PUBLIC_DEPS w64vcif vcde_store vcde_wire vcde_engine_lock vqwin OpenSSL::Crypto
  DEPS vcde_projector vcde_projector_testing)
vq_program(NAME vcdectl SRCS ${VCDE_DIR}/ctl/main.cpp DEPS vcde_ctl vqwin)

# --- Names, faults, trace, version: file names and tvrn: locations, the request faults
# and trace around every record request, and the version records.
target_sources(vcde_server PRIVATE
  ${VCDE_DIR}/server/uri_location.cpp
  ${VCDE_DIR}/server/request_faults.cpp
  ${VCDE_DIR}/server/request_trace.cpp
  ${VCDE_DIR}/server/request_observer.cpp
  ${VCDE_DIR}/server/engine_version.cpp)
# The client library makes relative file names absolute before it sends them.
target_sources(w64vcif PRIVATE ${VCDE_DIR}/client/absolute_names.cpp ${VCDE_DIR}/client/chunk_requests.cpp)
vq_test(NAME vcde_names_test SRCS ${VCDE_DIR}/server/uri_location_test.cpp ${VCDE_DIR}/server/client_path_test.cpp
  DEPS vcde_server vqwin vqwin_testing)
vq_test(NAME vcde_request_controls_test SRCS
  ${VCDE_DIR}/server/request_faults_test.cpp
  ${VCDE_DIR}/server/request_trace_test.cpp
  ${VCDE_DIR}/server/request_observer_test.cpp
  ${VCDE_DIR}/server/engine_version_test.cpp
  ${VCDE_DIR}/server/control_commands_test.cpp
  DEPS vcde_server vqwin vqwin_testing LABELS tsan)
vq_test(NAME vcde_absolute_names_test SRCS ${VCDE_DIR}/client/absolute_names_test.cpp ${VCDE_DIR}/client/absolute_names.cpp
  DEPS vcde_wire vqwin vqwin_testing)
vq_test(NAME vcde_chunk_requests_test SRCS ${VCDE_DIR}/client/chunk_requests_test.cpp ${VCDE_DIR}/client/chunk_requests.cpp
  DEPS vcde_wire)
vq_fuzz(NAME vcde_uri_location_fuzz SRCS ${VCDE_DIR}/server/uri_location_fuzz.cpp DEPS vcde_server vqwin vqwin_testing)
if(VQ_BUILD_BENCHMARKS)
  vq_benchmark(NAME vcde_record_store_benchmark SRCS ${VCDE_DIR}/server/record_store_benchmark.cpp
    DEPS w64vcif vcde_testing vcde_bench_peers vcde_wire vqwin vqwin_testing)
  add_dependencies(vcde_record_store_benchmark vcde)
endif()
# --- end of names, faults, trace, version.

# Tests start a vcde process on their own root through this fixture.
vq_library(NAME vcde_testing SRCS ${VCDE_DIR}/testing/engine_process.cpp DEPS vcde_wire vqwin vqwin_testing)

vq_test(NAME vcde_wire_test SRCS ${VCDE_DIR}/wire/frame_test.cpp DEPS vcde_wire vqwin vqwin_testing LABELS tsan)
vq_test(NAME vcde_server_test SRCS ${VCDE_DIR}/server/record_dispatcher_test.cpp
  ${VCDE_DIR}/server/file_operations_test.cpp ${VCDE_DIR}/server/physical_operations_test.cpp
  ${VCDE_DIR}/server/owner_operations_test.cpp ${VCDE_DIR}/server/bad_input_test.cpp
  ${VCDE_DIR}/server/keyed_operations_test.cpp ${VCDE_DIR}/server/index_operations_test.cpp
  ${VCDE_DIR}/server/percentage_operations_test.cpp ${VCDE_DIR}/server/chunk_operations_test.cpp
  ${VCDE_DIR}/server/server_requests_test.cpp ${VCDE_DIR}/server/cache_answers_test.cpp
  DEPS vcde_server vq_page_codec vqwin vqwin_testing)
vq_test(NAME vcde_server_threads_test SRCS ${VCDE_DIR}/server/session_threads_test.cpp
  ${VCDE_DIR}/server/forwarded_threads_test.cpp
  DEPS vcde_server vqwin vqwin_testing LABELS tsan)
vq_test(NAME vcde_engine_server_test SRCS ${VCDE_DIR}/server/engine_server_test.cpp
  DEPS vcde_server vqwin vqwin_testing LABELS tsan)

# Tests against a real engine process: the fixture starts the vcde beside them.
vq_test(NAME vcde_vcif_test SRCS ${VCDE_DIR}/client/vcif_test.cpp
  DEPS w64vcif vcde_ctl vcde_testing vqwin vqwin_testing LABELS tsan)
if(TARGET vcde_vcif_test)
  add_dependencies(vcde_vcif_test vcde)
endif()
vq_test(NAME vcde_engine_process_test SRCS ${VCDE_DIR}/server/engine_process_test.cpp
  DEPS w64vcif w64zmi vcde_ctl vcde_testing vcde_wire vqwin vqwin_testing)
if(TARGET vcde_engine_process_test)
  add_dependencies(vcde_engine_process_test vcde vcdectl)
endif()
vq_test(NAME vcde_vcdectl_test SRCS ${VCDE_DIR}/ctl/vcdectl_test.cpp
  DEPS w64zmi vcde_ctl vcde_testing vqwin vqwin_testing ${CMAKE_DL_LIBS})
if(TARGET vcde_vcdectl_test)
  add_dependencies(vcde_vcdectl_test vcde vcdectl w64zmi vqexploder vqcsp vlcoll)
endif()

# Benchmarks: the engine against a bare socket echo and against SQLite behind the same
# frames, each peer a process of its own.
if(VQ_BUILD_BENCHMARKS)
  find_package(SQLite3 REQUIRED)
  vq_library(NAME vcde_bench_peers
    SRCS ${VCDE_DIR}/testing/peer_process.cpp ${VCDE_DIR}/testing/sqlite_record_peer.cpp
    DEPS vcde_wire vqwin vqwin_testing SQLite::SQLite3)
  vq_benchmark(NAME vcde_engine_benchmark SRCS ${VCDE_DIR}/server/engine_benchmark.cpp
    DEPS w64vcif vcde_ctl vcde_testing vcde_bench_peers vcde_wire vqwin vqwin_testing)
  add_dependencies(vcde_engine_benchmark vcde)
  vq_benchmark(NAME vcde_transaction_benchmark SRCS ${VCDE_DIR}/server/transaction_benchmark.cpp
    DEPS w64vcif vcde_ctl vcde_testing vcde_bench_peers vcde_store vcde_wire vqwin vqwin_testing)
  add_dependencies(vcde_transaction_benchmark vcde)
endif()

# Bad input: the data of ops 14, 29 and 41 through the dispatcher.
vq_fuzz(NAME vcde_record_frame_fuzz SRCS ${VCDE_DIR}/server/record_frame_fuzz.cpp DEPS vcde_server vqwin vqwin_testing)
# Bad input: chunk descriptors of ops 23 and 53 through the dispatcher.
vq_fuzz(NAME vcde_chunk_descriptor_fuzz SRCS ${VCDE_DIR}/server/chunk_descriptor_fuzz.cpp
  DEPS vcde_server vqwin vqwin_testing)
# Transactions, undo and record locks through the dispatcher, threads included.
vq_test(NAME vcde_transaction_test SRCS ${VCDE_DIR}/server/transaction_operations_test.cpp
  DEPS vcde_server vqwin vqwin_testing LABELS tsan)
vq_test(NAME vcde_transaction_process_test SRCS ${VCDE_DIR}/server/transaction_process_test.cpp
  DEPS w64vcif vcde_ctl vcde_testing vcde_wire vqwin vqwin_testing)
if(TARGET vcde_transaction_process_test)
  add_dependencies(vcde_transaction_process_test vcde vcdectl)
endif()
# Bad input: undo journals as a crash leaves them, rolled back against a scratch file.
vq_fuzz(NAME vcde_undo_journal_fuzz SRCS ${VCDE_DIR}/server/undo_journal_fuzz.cpp DEPS vcde_server vqwin vqwin_testing)

# --- Extended reads (ops 36-39): the descriptor, the filter, the walks and the reply.
vq_test(NAME vcde_extended_read_test SRCS ${VCDE_DIR}/server/extended_read_test.cpp
  DEPS vcde_server vqwin vqwin_testing)
vq_test(NAME vcde_extended_read_threads_test SRCS ${VCDE_DIR}/server/extended_read_threads_test.cpp
  DEPS vcde_server vqwin vqwin_testing LABELS tsan)
# Bad input: extended-read descriptors through the dispatcher, against a small file.
vq_fuzz(NAME vcde_extended_read_fuzz SRCS ${VCDE_DIR}/server/extended_read_fuzz.cpp
  DEPS vcde_server vqwin vqwin_testing)
# In process, against SQLite stepping a prepared SELECT with the same condition.
if(VQ_BUILD_BENCHMARKS)
  find_package(SQLite3 REQUIRED)
  vq_benchmark(NAME vcde_extended_read_benchmark SRCS ${VCDE_DIR}/server/extended_read_benchmark.cpp
    DEPS vcde_server vqwin vqwin_testing SQLite::SQLite3)
  # On an engine process against libw64vcif.so, and in process against a plain get.
  vq_benchmark(NAME vcde_cache_forward_benchmark SRCS ${VCDE_DIR}/server/cache_forward_benchmark.cpp
    DEPS vcde_server W3NETL260 w64vcif vcde_ctl vcde_testing vqwin vqwin_testing)
  add_dependencies(vcde_cache_forward_benchmark vcde)
endif()
# --- end of extended reads.

# Bad input: blocks of cache sessions through the classification and the server requests.
vq_fuzz(NAME vcde_cache_block_fuzz SRCS ${VCDE_DIR}/server/cache_block_fuzz.cpp DEPS vcde_server vqwin vqwin_testing)
