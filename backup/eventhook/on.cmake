# Turning backup mode on.
list(APPEND SWEH_DATA_SRCS backup_on.cpp)

vq_test(NAME sweh_on_test SRCS backup_on_test.cpp
  DEPS sweh_off_testing vcde_zmi_testing vcde_zmi_service vcde_wire)
if(TARGET sweh_fake_engine_host)
  vq_benchmark(NAME sweh_backup_mode_benchmark SRCS backup_mode_benchmark.cpp
    DEPS sweh_fake_engine_host sweh_eventhook_testing vcde_zmi_testing vcde_zmi_service vcde_wire)
endif()
