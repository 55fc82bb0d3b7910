# Small helpers that keep each folder's CMakeLists.txt to a few lines.
#
#   vq_library(NAME <target> [SHARED|STATIC|OBJECT] SRCS ... [DEPS ...] [OUTPUT_NAME n])
#   vq_program(NAME <target> SRCS ... [DEPS ...])
#   vq_test(NAME <target> SRCS ... [DEPS ...] [LABELS ...])
#   vq_benchmark(NAME <target> SRCS ... [DEPS ...])
#   vq_fuzz(NAME <target> SRCS ... [DEPS ...] [MUTATIONS <count>])
#
# Includes are rooted at the repository top for every target.

function(vq_library)
  cmake_parse_arguments(A "SHARED;STATIC;OBJECT" "NAME;OUTPUT_NAME" "SRCS;DEPS;PUBLIC_DEPS" ${ARGN})
  set(kind STATIC)
  if(A_SHARED)
    set(kind SHARED)
  elseif(A_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${A_NAME} ${kind} ${A_SRCS})
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} PUBLIC ${A_PUBLIC_DEPS})
  if(A_OUTPUT_NAME)
    set_target_properties(${A_NAME} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  # clang's sanitizer runtimes live in the program, so a sanitized library's calls
  # into them are resolved only when it is loaded.
  if(kind STREQUAL "SHARED" AND NOT (VQ_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${A_NAME} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

function(vq_program)
  cmake_parse_arguments(A "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SRCS})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
endfunction()

# A tree that runs only some labels (VQ_TEST_LABELS) builds and registers only the tests
# that carry one; the others stay targets out of the default build, so that what a
# folder adds to them still applies.
function(vq_test_wanted labels out)
  set(wanted TRUE)
  if(VQ_TEST_LABELS)
    set(wanted FALSE)
    foreach(label IN LISTS labels)
      if(label IN_LIST VQ_TEST_LABELS)
        set(wanted TRUE)
      endif()
    endforeach()
  endif()
  set(${out} ${wanted} PARENT_SCOPE)
endfunction()

# Under the sanitizers a test's own sources are built unoptimised: they run little of the
# time, the code they test keeps its -O1, and GoogleTest's macros at -O1 cost the
# sanitizer trees more than half their build time.
function(vq_test_compile_options target)
  if(VQ_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# GoogleTest's and GoogleMock's headers, precompiled once for every test program (a test
# program with other flags falls back to reading them).
function(vq_test_pch_target)
  if(TARGET vq_test_pch)
    return()
  endif()
  add_executable(vq_test_pch EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  target_include_directories(vq_test_pch PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(vq_test_pch PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  vq_test_compile_options(vq_test_pch)
  target_precompile_headers(vq_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

function(vq_test)
  if(NOT VQ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SRCS;DEPS;LABELS" ${ARGN})
  vq_test_wanted("${A_LABELS}" wanted)
  if(wanted)
    add_executable(${A_NAME} ${A_SRCS})
  else()
    add_executable(${A_NAME} EXCLUDE_FROM_ALL ${A_SRCS})
  endif()
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  vq_test_compile_options(${A_NAME})
  vq_test_pch_target()
  target_precompile_headers(${A_NAME} REUSE_FROM vq_test_pch)
  if(NOT wanted)
    return()
  endif()
  # A test that forgets to make a stand-in root of its own still never reaches the
  # operator's: its home and root are a folder of the build. (Set through the executor,
  # which test discovery runs the program under, since its property list cannot carry
  # a list-valued ENVIRONMENT.)
  set(home ${CMAKE_BINARY_DIR}/test-home)
  file(MAKE_DIRECTORY ${home})
  set_target_properties(${A_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "env;HOME=${home};KORDB_ROOT=${home}/.kordb")
  set(props TIMEOUT 300)
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  # Tests on the private PostgreSQL server get it started first (platform/odbc).
  if("pg" IN_LIST A_LABELS)
    list(APPEND props FIXTURES_REQUIRED odbc_server)
  endif()
  # A parameterised case is named by its index or its generator's label, never by the
  # bytes of its parameter.
  gtest_discover_tests(${A_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${props})
endfunction()

function(vq_benchmark)
  if(NOT VQ_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SRCS;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SRCS})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY VQ_BENCHMARKS ${A_NAME})
endfunction()

# A fuzz entry LLVMFuzzerTestOneInput in SRCS, with its seed files in the folder
# "<target>_seeds" beside the first source. Under clang: the libFuzzer program
# <target>. With tests on, under any compiler: <target>_replay, which runs the entry
# over the seeds and a fixed series of their mutations, as a test labelled "fuzz".
function(vq_fuzz)
  cmake_parse_arguments(A "" "NAME;MUTATIONS" "SRCS;DEPS" ${ARGN})
  list(GET A_SRCS 0 first)
  get_filename_component(folder ${first} DIRECTORY)
  if(folder STREQUAL "")
    set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  elseif(NOT IS_ABSOLUTE "${folder}")
    set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  endif()
  set(seeds ${folder}/${A_NAME}_seeds)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${A_NAME} ${A_SRCS})
    target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  endif()
  vq_test_wanted("fuzz" wanted)
  if(VQ_BUILD_TESTS AND wanted)
    add_executable(${A_NAME}_replay ${A_SRCS} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay.cpp)
    target_include_directories(${A_NAME}_replay PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${A_NAME}_replay PRIVATE ${A_DEPS})
    add_test(NAME ${A_NAME}_replay COMMAND ${A_NAME}_replay ${seeds} ${A_MUTATIONS})
    set_tests_properties(${A_NAME}_replay PROPERTIES LABELS fuzz TIMEOUT 600)
  endif()
endfunction()

# A kernel driver image <NAME>.sys (no prefix) on the kernel stand-in libvqksim.so. It
# must export exactly DriverEntry (and KsimMessageTable with MESSAGES), and import
# nothing that allocates, throws or starts threads behind the kernel's back.
#   vq_driver(NAME <target> SRCS ... [DEPS ...] [MESSAGES])
function(vq_driver)
  cmake_parse_arguments(A "MESSAGES" "NAME" "SRCS;DEPS" ${ARGN})
  add_library(${A_NAME} SHARED ${A_SRCS})
  target_include_directories(${A_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} vqksim)
  set_target_properties(${A_NAME} PROPERTIES PREFIX "" SUFFIX ".sys")
  set(exports DriverEntry)
  if(A_MESSAGES)
    list(APPEND exports KsimMessageTable)
  endif()
  add_custom_command(TARGET ${A_NAME} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${A_NAME}> "-DEXPORTS=${exports}"
            -P ${PROJECT_SOURCE_DIR}/cmake/check_driver_imports.cmake
    VERBATIM)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/vq_resource_module.cmake)
