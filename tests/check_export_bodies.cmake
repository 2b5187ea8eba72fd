# Where an export's body lives: in the *_exports.cpp file of its folder, and
# only there, so that the export list's headings lead to it. Every export of
# the list is defined in one of those files, and no other file of the
# library defines a C function.
#   -DLIBRARY_DIR=<src> -DNAMES=<the list's names, comma-separated>
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" NAMES "${NAMES}")
file(GLOB_RECURSE SOURCES ${LIBRARY_DIR}/*.cpp)
set(PROBLEMS "")
set(EXPORT_FILES_TEXT "")
foreach(SOURCE IN LISTS SOURCES)
  file(READ ${SOURCE} TEXT)
  get_filename_component(FILE_NAME ${SOURCE} NAME)
  if(FILE_NAME MATCHES "_exports\\.cpp$")
    string(APPEND EXPORT_FILES_TEXT "${TEXT}")
  elseif(TEXT MATCHES "extern \"C\"")
    string(APPEND PROBLEMS "\n  ${SOURCE} defines C functions but is no *_exports.cpp")
  endif()
endforeach()
foreach(NAME IN LISTS NAMES)
  if(NOT EXPORT_FILES_TEXT MATCHES "VNB_CALL ${NAME}\\(")
    string(APPEND PROBLEMS "\n  ${NAME} has no body in a *_exports.cpp file")
  endif()
endforeach()
if(NOT PROBLEMS STREQUAL "")
  message(FATAL_ERROR "export bodies out of place:${PROBLEMS}")
endif()
message(STATUS "every export's body is in a *_exports.cpp file")
