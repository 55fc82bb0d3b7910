# The page projector: the client cache engine's page format rendered from the store,
# its page service, and the testing pieces (fixture builder, format lint) the cache's
# tests share.
set(VCDE_PROJECTOR_DIR ${CMAKE_CURRENT_SOURCE_DIR}/projector)

vq_library(NAME vcde_projector SRCS
  ${VCDE_PROJECTOR_DIR}/run_coding.cpp
  ${VCDE_PROJECTOR_DIR}/file_shape.cpp
  ${VCDE_PROJECTOR_DIR}/projector.cpp
  ${VCDE_PROJECTOR_DIR}/upkeep.cpp
  ${VCDE_PROJECTOR_DIR}/store_logical_file.cpp
  ${VCDE_PROJECTOR_DIR}/page_service.cpp
  PUBLIC_DEPS clcache_format keyseg vcde_store)

# The format lint has its own constants: it links keyseg only, never clcache_format.
vq_library(NAME vcde_projector_testing SRCS
  ${VCDE_PROJECTOR_DIR}/testing/format_lint.cpp
  PUBLIC_DEPS keyseg vlcoll_sequences)

vq_test(NAME vcde_projector_test
  SRCS ${VCDE_PROJECTOR_DIR}/projector_test.cpp ${VCDE_PROJECTOR_DIR}/page_service_test.cpp
    ${VCDE_PROJECTOR_DIR}/upkeep_test.cpp
  DEPS vcde_projector vcde_projector_testing vqwin_testing)
# Each input renders a whole file and lints every page: fewer replayed mutations.
vq_fuzz(NAME vcde_projector_fuzz SRCS ${VCDE_PROJECTOR_DIR}/projector_fuzz.cpp MUTATIONS 4000
  DEPS vcde_projector vcde_projector_testing)
# The benchmark's peer: SQLite (in the benchmark tree only).
if(VQ_BUILD_BENCHMARKS)
  find_package(SQLite3 REQUIRED)
  vq_benchmark(NAME vcde_projector_benchmark SRCS ${VCDE_PROJECTOR_DIR}/projector_benchmark.cpp
    DEPS vcde_projector SQLite::SQLite3)
endif()
