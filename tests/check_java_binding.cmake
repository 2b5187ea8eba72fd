# The Java binding names the exports by hand (Java cannot expand the list of
# the C header): its interface's methods and its EXPORT_NAMES must both be the
# exports of the list, in the list's order.
#   -DJAVA=<NativeBle.java> -DNAMES=<the list's names, comma-separated>
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" WANTED "${NAMES}")
file(READ ${JAVA} SOURCE)

# The interface's own methods: one level of indentation. Those of the nested
# callback interface are indented deeper.
string(REGEX MATCHALL "\n    [A-Za-z]+ [A-Za-z_][A-Za-z0-9_]*\\(" DECLARATIONS "${SOURCE}")
set(METHODS "")
foreach(DECLARATION IN LISTS DECLARATIONS)
  string(REGEX REPLACE "^\n    [A-Za-z]+ ([A-Za-z_][A-Za-z0-9_]*)\\($" "\\1" METHOD "${DECLARATION}")
  list(APPEND METHODS ${METHOD})
endforeach()

if(NOT SOURCE MATCHES "EXPORT_NAMES = {([^}]*)}")
  message(FATAL_ERROR "${JAVA} has no EXPORT_NAMES")
endif()
string(REGEX MATCHALL "\"[A-Za-z_][A-Za-z0-9_]*\"" QUOTED "${CMAKE_MATCH_1}")
string(REPLACE "\"" "" LISTED "${QUOTED}")

set(PROBLEMS "")
if(NOT METHODS STREQUAL WANTED)
  string(APPEND PROBLEMS "\n  the interface's methods differ from the export list:\n    java: ${METHODS}\n    list: ${WANTED}")
endif()
if(NOT LISTED STREQUAL WANTED)
  string(APPEND PROBLEMS "\n  EXPORT_NAMES differs from the export list:\n    java: ${LISTED}\n    list: ${WANTED}")
endif()
if(NOT PROBLEMS STREQUAL "")
  message(FATAL_ERROR "${JAVA}:${PROBLEMS}")
endif()
message(STATUS "the Java binding names exactly the exports of the list, in its order")
