# The collections group of the class library: the collection interfaces, the abstract
# bases, ArrayList, LinkedList, HashMap, HashSet, the typed templates and the
# string-keyed hash maps.
file(GLOB VQ_COLLECTIONS_SRCS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/collections/*.cpp)
list(FILTER VQ_COLLECTIONS_SRCS EXCLUDE REGEX "_(test|benchmark)\\.cpp$")
target_sources(vqcl_objects PRIVATE ${VQ_COLLECTIONS_SRCS})

vq_test(NAME vqcl_collections_conformance_test
        SRCS ${CMAKE_CURRENT_SOURCE_DIR}/collections/collections_conformance_test.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_collections_test SRCS ${CMAKE_CURRENT_SOURCE_DIR}/collections/collections_test.cpp DEPS w64vqcl3_static)
vq_test(NAME vqcl_string_hash_map_test SRCS ${CMAKE_CURRENT_SOURCE_DIR}/collections/string_hash_map_test.cpp DEPS w64vqcl3)
vq_benchmark(NAME vqcl_collections_benchmark
             SRCS ${CMAKE_CURRENT_SOURCE_DIR}/collections/collections_benchmark.cpp DEPS w64vqcl3)
vq_test(NAME vqcl_collections_threads_test
        SRCS ${CMAKE_CURRENT_SOURCE_DIR}/collections/collections_threads_test.cpp DEPS w64vqcl3 LABELS tsan)
