# The library's code is compiled seeing only the public header, its own
# folder and the runtime surface of this tree: no backend's headers (the
# simulated runtime's control API least of all). Read from the compile
# commands of the build; what the build itself generated (header-only
# dependencies, say) is not part of the tree.
#   -DCOMMANDS=<compile_commands.json> -DSOURCE_DIR=<the tree> -DBINARY_DIR=<the build>
#   -DLIBRARY_DIR=<src>
cmake_minimum_required(VERSION 3.25)
set(ALLOWED ${SOURCE_DIR}/include ${SOURCE_DIR}/src ${SOURCE_DIR}/runtime/include)
file(READ ${COMMANDS} JSON)
string(JSON ENTRIES LENGTH "${JSON}")
math(EXPR LAST "${ENTRIES} - 1")
set(PROBLEMS "")
set(CHECKED 0)
foreach(I RANGE ${LAST})
  string(JSON FILE GET "${JSON}" ${I} file)
  if(NOT FILE MATCHES "^${LIBRARY_DIR}/")
    continue()
  endif()
  math(EXPR CHECKED "${CHECKED} + 1")
  string(JSON COMMAND GET "${JSON}" ${I} command)
  string(REGEX MATCHALL "(-I|-isystem )[^ ]+" DIRECTORIES "${COMMAND}")
  foreach(DIRECTORY IN LISTS DIRECTORIES)
    string(REGEX REPLACE "^(-I|-isystem )" "" DIRECTORY "${DIRECTORY}")
    if(DIRECTORY MATCHES "^${SOURCE_DIR}/" AND NOT DIRECTORY MATCHES "^${BINARY_DIR}/" AND NOT DIRECTORY IN_LIST ALLOWED)
      string(APPEND PROBLEMS "\n  ${FILE} sees ${DIRECTORY}")
    endif()
  endforeach()
endforeach()
if(CHECKED EQUAL 0)
  message(FATAL_ERROR "no compile command of the library's code in ${COMMANDS}")
endif()
if(NOT PROBLEMS STREQUAL "")
  message(FATAL_ERROR "the library's code sees more of the tree than the runtime surface:${PROBLEMS}")
endif()
message(STATUS "${CHECKED} compile commands of the library's code see only the runtime surface")
