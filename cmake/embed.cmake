# Embeds a folder's files into a static library as a table of (relative path, bytes).
# The generated source is rebuilt whenever one of the files changes. EXTRA adds files from
# elsewhere as "relative/path=/absolute/source" pairs, a file the build writes among them; without
# GLOB, only those are embedded.
function(embed_files target)
  cmake_parse_arguments(ARG "" "NAMESPACE;ROOT;GLOB" "EXTRA" ${ARGN})
  set(files "")
  if(ARG_GLOB)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${ARG_ROOT} ${ARG_ROOT}/${ARG_GLOB})
  endif()
  list(SORT files)
  set(out ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  set(abs_files "")
  foreach(f IN LISTS files)
    list(APPEND abs_files ${ARG_ROOT}/${f})
  endforeach()
  foreach(pair IN LISTS ARG_EXTRA)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 name)
    list(GET parts 1 source)
    list(APPEND files "${name}=${source}")
    list(APPEND abs_files ${source})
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
