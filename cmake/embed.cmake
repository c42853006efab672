# Embeds a folder's files into a static library as a table of (relative path, bytes).
# The generated source is rebuilt whenever one of the files changes.
function(embed_files target)
  cmake_parse_arguments(ARG "" "NAMESPACE;ROOT;GLOB" "" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${ARG_ROOT} ${ARG_ROOT}/${ARG_GLOB})
  list(SORT files)
  set(out ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  set(abs_files "")
  foreach(f IN LISTS files)
    list(APPEND abs_files ${ARG_ROOT}/${f})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DROOT=${ARG_ROOT} -DNAMESPACE=${ARG_NAMESPACE}
            "-DFILES=${files}" -P ${CMAKE_SOURCE_DIR}/cmake/embed_generate.cmake
    DEPENDS ${abs_files} ${CMAKE_SOURCE_DIR}/cmake/embed_generate.cmake
    COMMENT "Embedding ${ARG_ROOT}"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()
