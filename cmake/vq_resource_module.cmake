# Resource modules of the GUI layer (platform/mfc/resource_module_abi.h): one shared
# library per language, holding a program's strings, dialog templates and pictures.
#
#   vq_resource_module(NAME <target> OUTPUT_NAME <name> LANGUAGE <folder> SRCS <table.cpp>
#                      [BITMAPS <id> <png> ...] [ICONS <id> <png> ...] [ANIMATIONS <id> <gif> ...])
#
# The table source writes the strings and dialogs with VQ_RESOURCE_TABLE; the files
# named are embedded as they are. A program's modules for several languages share one
# file name, lib<name>.so, so each lands in bin/Locale/<LANGUAGE>/.

set(VQ_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/vq_embed_resources.cmake)

function(vq_resource_module)
  cmake_parse_arguments(A "" "NAME;OUTPUT_NAME;LANGUAGE" "SRCS;BITMAPS;ICONS;ANIMATIONS" ${ARGN})
  set(items)
  set(files)
  foreach(kind BITMAPS ICONS ANIMATIONS)
    set(pairs ${A_${kind}})
    list(LENGTH pairs n)
    math(EXPR odd "${n} % 2")
    if(odd)
      message(FATAL_ERROR "vq_resource_module(${A_NAME}): ${kind} takes pairs of an id and a file")
    endif()
    while(pairs)
      list(POP_FRONT pairs id file)
      get_filename_component(file ${file} ABSOLUTE)
      list(APPEND items "${kind}:${id}:${file}")
      list(APPEND files ${file})
    endwhile()
  endforeach()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}_binaries.cpp)
  string(REPLACE ";" "|" item_arg "${items}")
  add_custom_command(OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DOUT=${generated} "-DITEMS=${item_arg}" -P ${VQ_EMBED_SCRIPT}
    DEPENDS ${files} ${VQ_EMBED_SCRIPT}
    COMMENT "Embedding the pictures of ${A_NAME}" VERBATIM)
  vq_library(NAME ${A_NAME} SHARED SRCS ${A_SRCS} ${generated} OUTPUT_NAME ${A_OUTPUT_NAME})
  set_target_properties(${A_NAME} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/Locale/${A_LANGUAGE})
endfunction()
