# The handler in the engine, end to end: libw64sweh.so registered by vqregsvr and loaded
# by a vcde process, the backup API's exports as the client, vcdectl for the files.
if(VQ_BUILD_TESTS OR VQ_BUILD_BENCHMARKS)
  vq_library(NAME sweh_installed_handler SRCS testing/installed_handler.cpp
    DEPS GTest::gtest vcde_ctl w64vqcore3 vqwin
    PUBLIC_DEPS road_installed_root sweh_eventhook_testing vcde_testing w64vlbackupapi vqwin_testing)
endif()

foreach(theme startup on_off lists rollin failures bad_input stress)
  vq_test(NAME sweh_handler_engine_${theme}_test SRCS handler_engine_${theme}_test.cpp
    DEPS sweh_installed_handler w64vqcore3 vcde_ctl w64vcif)
endforeach()

if(TARGET sweh_installed_handler)
  vq_benchmark(NAME sweh_handler_engine_benchmark SRCS handler_engine_benchmark.cpp
    DEPS sweh_installed_handler vcde_ctl w64vcif)
endif()
