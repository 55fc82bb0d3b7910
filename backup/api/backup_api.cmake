# The backup API: the engine-interface binding, the controller (also linked into
# the API's tests), the deliverable libw64vlbackupapi.so with exactly its five exports,
# the scriptable fake client interface library and the tests.
set(API_DIR ${CMAKE_CURRENT_SOURCE_DIR})

# The engine-interface binding, shared with the record-access library: it links no
# class-library flavour, so each module that links it keeps its own (and its own
# VcdeInterface::process()).
vq_library(NAME vcde_binding STATIC SRCS ${API_DIR}/vcde_interface.cpp PUBLIC_DEPS vlqr_log vqwin w64vqcore3)

vq_library(NAME vlbackupapi_controller
  SRCS ${API_DIR}/controller.cpp
  PUBLIC_DEPS vcde_binding sweh_settings vlqr_log w64vqcl3_static vqwin)

vq_library(NAME w64vlbackupapi SHARED SRCS ${API_DIR}/vlbackup_api_exports.cpp DEPS vlbackupapi_controller)
# Its own copy of the class library stays inside the module.
target_link_options(w64vlbackupapi PRIVATE -Wl,--exclude-libs,ALL
  -Wl,--version-script=${API_DIR}/w64vlbackupapi.map)
set_target_properties(w64vlbackupapi PROPERTIES LINK_DEPENDS ${API_DIR}/w64vlbackupapi.map)

if(VQ_BUILD_TESTS)
  add_test(NAME w64vlbackupapi_exports_test
           COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:w64vlbackupapi> -DMAP=${API_DIR}/w64vlbackupapi.map
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
endif()

# The fake client interface library and its variant without vcdeID; the console
# program's benchmark runs over the fake too.
if(VQ_BUILD_TESTS OR VQ_BUILD_BENCHMARKS)
  vq_library(NAME fake_w64vcif SHARED SRCS ${API_DIR}/testing/fake_vcif.cpp)
  vq_library(NAME fake_w64vcif_novcdeid SHARED SRCS ${API_DIR}/testing/fake_vcif.cpp)
  target_compile_definitions(fake_w64vcif_novcdeid PRIVATE FAKE_VCIF_WITHOUT_VCDEID)
  vq_library(NAME vlbackupapi_testing SRCS ${API_DIR}/testing/client_install.cpp
    DEPS vqwin vqwin_testing w64vqcore3)
endif()

# The binding and the controller against the fake, in the test's process.
vq_test(NAME vlbackupapi_test
  SRCS ${API_DIR}/vcde_interface_test.cpp ${API_DIR}/controller_test.cpp
  DEPS vlbackupapi_controller vlbackupapi_testing fake_w64vcif vqwin vqwin_testing LABELS tsan)
if(TARGET vlbackupapi_test)
  add_dependencies(vlbackupapi_test fake_w64vcif_novcdeid)
endif()

# The exports of the deliverable, against the fake and against the engine stand-in.
vq_test(NAME w64vlbackupapi_test SRCS ${API_DIR}/vlbackup_api_test.cpp
  DEPS w64vlbackupapi vlbackupapi_testing fake_w64vcif vqwin vqwin_testing w64vqcore3)
vq_test(NAME w64vlbackupapi_engine_test SRCS ${API_DIR}/vlbackup_api_engine_test.cpp
  DEPS w64vlbackupapi vlbackupapi_controller vlbackupapi_testing vcde_testing vqwin vqwin_testing w64vqcore3)
if(TARGET w64vlbackupapi_engine_test)
  add_dependencies(w64vlbackupapi_engine_test vcde vcdectl w64vcif)
endif()

vq_benchmark(NAME w64vlbackupapi_benchmark SRCS ${API_DIR}/vlbackup_api_benchmark.cpp
  DEPS w64vlbackupapi w64vcif vcde_testing vqwin vqwin_testing)
if(TARGET w64vlbackupapi_benchmark)
  add_dependencies(w64vlbackupapi_benchmark vcde vcdectl)
endif()
