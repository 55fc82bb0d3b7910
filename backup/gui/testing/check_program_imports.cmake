# cmake -DPROGRAM=<path> -P check_program_imports.cmake: fails when the program needs
# the shared core runtime or exports a symbol of the core or of the class library.
execute_process(COMMAND readelf -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d ${PROGRAM} failed")
endif()
if(dynamic MATCHES "libw64vqcore3\\.so")
  message(FATAL_ERROR "${PROGRAM} needs libw64vqcore3.so")
endif()
execute_process(COMMAND nm -D --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -D ${PROGRAM} failed")
endif()
# Core entries (VQ...), the class library's C entries and its namespace vq (_ZN2vq, _ZNK2vq).
if(symbols MATCHES " [A-Za-z] (VQ[A-Za-z]|_ZN2vq|_ZNK2vq|_ZN6vqcore)")
  message(FATAL_ERROR "${PROGRAM} exports core or class-library symbols:\n${symbols}")
endif()
