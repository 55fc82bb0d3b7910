# libw64sweh.so, the hook module the engine loads: the data layer with the hook entry
# points, the registration exports and the module entry. Its own copy of the class
# library stays inside it; it exports exactly the names of its version script.
vq_library(NAME sweh_registration SRCS registration.cpp PUBLIC_DEPS sweh_settings vqwin)

set(SWEH_MAP ${CMAKE_CURRENT_SOURCE_DIR}/w64sweh.map)
# The entry points are referenced by nothing inside the module: whole archives keep them.
vq_library(NAME w64sweh SHARED SRCS module_entry.cpp
  DEPS $<LINK_LIBRARY:WHOLE_ARCHIVE,sweh_data> $<LINK_LIBRARY:WHOLE_ARCHIVE,sweh_registration>
       w64vqcl3_static w64vqcore3 w64zmi w64pathmatch vqwin)
# Only the class library's archive is hidden by name: "ALL" would also hide the exports,
# which live in the archives above.
target_link_options(w64sweh PRIVATE -Wl,--exclude-libs,libw64vqcl3.a -Wl,-Bsymbolic
  -Wl,--version-script=${SWEH_MAP})
set_target_properties(w64sweh PROPERTIES LINK_DEPENDS ${SWEH_MAP})

if(VQ_BUILD_TESTS)
  add_test(NAME w64sweh_exports_test
           COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:w64sweh> -DMAP=${SWEH_MAP}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
endif()
vq_test(NAME sweh_registration_test
  SRCS registration_test.cpp ${PROJECT_SOURCE_DIR}/classlib/pcom/testing/registry_tree.cpp
  DEPS sweh_registration vqwin_testing)
vq_test(NAME sweh_module_entry_test SRCS module_entry_test.cpp DEPS w64vqcore3 vqwin vqwin_testing)
if(VQ_BUILD_TESTS)
  add_dependencies(sweh_registration_test w64sweh vqregsvr)
  add_dependencies(sweh_module_entry_test w64sweh)
endif()
