# trawler_folder_headers(TARGET FOLDER)
# Lets TARGET include the headers of the source folder FOLDER as "FOLDER/name.h", and hands them on to whatever
# links TARGET (a library's headers come with linking it, and only then). The compiler reaches them through
# include/FOLDER/FOLDER in the build tree, a link to the source folder: the source root itself is on no include
# path, so a header of a library that is not linked does not compile.
function(trawler_folder_headers target folder)
  set(dir ${CMAKE_BINARY_DIR}/include/${folder})
  if(NOT IS_SYMLINK ${dir}/${folder})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${dir})
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()
