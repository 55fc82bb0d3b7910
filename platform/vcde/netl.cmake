# libW3NETL260.so: the network layer of the client cache engine over the engine's
# frames 5-9, exactly its fourteen entries.
set(NETL_DIR ${CMAKE_CURRENT_SOURCE_DIR}/netl)

vq_library(NAME W3NETL260 SHARED SRCS
  ${NETL_DIR}/server_link.cpp
  ${NETL_DIR}/layer_state.cpp
  ${NETL_DIR}/server_names.cpp
  ${NETL_DIR}/netl_api.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/zmi/registry_text.cpp
  DEPS vcde_wire vqwin)
target_link_options(W3NETL260 PRIVATE -Wl,--exclude-libs,ALL -Wl,--version-script=${NETL_DIR}/w3netl260.map)
target_link_options(W3NETL260 PRIVATE -Wl,-z,nodelete)
set_target_properties(W3NETL260 PROPERTIES LINK_DEPENDS ${NETL_DIR}/w3netl260.map)
if(VQ_BUILD_TESTS)
  add_test(NAME W3NETL260_exports_test
           COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:W3NETL260> -DMAP=${NETL_DIR}/w3netl260.map
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
endif()

# Against real engine processes, started beside the test.
vq_test(NAME vcde_netl_test SRCS ${NETL_DIR}/netl_test.cpp
  DEPS W3NETL260 w64vcif vlcoll vcde_ctl vcde_testing vcde_projector_testing vcde_zmi_service vcde_store vcde_wire vqwin
       vqwin_testing
  LABELS tsan)
if(TARGET vcde_netl_test)
  add_dependencies(vcde_netl_test vcde)
endif()

# A page fetch through the layer against a record read through libw64vcif.so on the
# same engine, and a change's push latency.
if(VQ_BUILD_BENCHMARKS)
  vq_benchmark(NAME vcde_cache_session_benchmark SRCS ${NETL_DIR}/cache_session_benchmark.cpp
    DEPS W3NETL260 w64vcif vcde_ctl vcde_testing vcde_store vcde_wire vqwin vqwin_testing)
  add_dependencies(vcde_cache_session_benchmark vcde)
endif()
