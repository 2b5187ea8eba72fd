# The names of the exports, read from the one list in the public header
# (VNB_EXPORT_LIST) by the C preprocessor, and the export tables written from
# them: a version script for ELF linkers and a .def file for Windows DLLs.
# Editing the header configures again.

set(VNB_PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/VostrelNativeBLE.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VNB_PUBLIC_HEADER})

# The preprocessed text of `source` (a file beside this one that expands a
# list of the header), configuring again when it changes.
function(vnb_expand_header_list out source what)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                               ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${source})
  execute_process(COMMAND ${CMAKE_C_COMPILER} -E -P -I${PROJECT_SOURCE_DIR}/include
                          ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${source}
                  OUTPUT_VARIABLE preprocessed ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot read the ${what} of ${VNB_PUBLIC_HEADER}:\n${errors}")
  endif()
  set(${out} "${preprocessed}" PARENT_SCOPE)
endfunction()

vnb_expand_header_list(vnb_preprocessed export_names.c "export list")
string(REGEX MATCHALL "vnb_export [A-Za-z_][A-Za-z0-9_]*" vnb_marked "${vnb_preprocessed}")
set(VNB_EXPORT_NAMES "")
foreach(entry IN LISTS vnb_marked)
  string(REPLACE "vnb_export " "" name "${entry}")
  list(APPEND VNB_EXPORT_NAMES ${name})
endforeach()
if(NOT VNB_EXPORT_NAMES)
  message(FATAL_ERROR "no export found in VNB_EXPORT_LIST of ${VNB_PUBLIC_HEADER}")
endif()

set(VNB_EXPORTS_MAP ${PROJECT_BINARY_DIR}/exports/exports.map)
set(VNB_EXPORTS_DEF ${PROJECT_BINARY_DIR}/exports/exports.def)
list(JOIN VNB_EXPORT_NAMES ";\n    " vnb_map_names)
file(CONFIGURE OUTPUT ${VNB_EXPORTS_MAP} CONTENT "{\n  global:\n    ${vnb_map_names};\n  local:\n    *;\n};\n" @ONLY)
list(JOIN VNB_EXPORT_NAMES "\n    " vnb_def_names)
file(CONFIGURE OUTPUT ${VNB_EXPORTS_DEF} CONTENT "EXPORTS\n    ${vnb_def_names}\n" @ONLY)

# The exports' result codes, read the same way from the result list beside
# the export list (VNB_RESULT_LIST): VNB_RESULT_ROWS holds one
# "export:name:value" per row, in the list's order. Every export that returns
# a value has rows, every row's export is one of the list, and within an
# export no name or value is given twice.
vnb_expand_header_list(vnb_preprocessed result_codes.c "result list")
string(REGEX MATCHALL "vnb_result [A-Za-z_][A-Za-z0-9_]* [A-Za-z][A-Za-z0-9]* -?(0x)?[0-9A-Fa-f]+" vnb_marked
             "${vnb_preprocessed}")
set(VNB_RESULT_ROWS "")
set(vnb_result_problems "")
foreach(entry IN LISTS vnb_marked)
  string(REPLACE " " ";" fields "${entry}")
  list(GET fields 1 export)
  list(GET fields 2 name)
  list(GET fields 3 value)
  math(EXPR value "${value}")
  if(NOT export IN_LIST VNB_EXPORT_NAMES)
    string(APPEND vnb_result_problems "\n  ${export}:${name} names no export of the export list")
  endif()
  foreach(row IN LISTS VNB_RESULT_ROWS)
    if(row MATCHES "^${export}:${name}:" OR row MATCHES "^${export}:[A-Za-z0-9]+:${value}$")
      string(APPEND vnb_result_problems "\n  ${export}:${name} (${value}) repeats ${row}")
    endif()
  endforeach()
  list(APPEND VNB_RESULT_ROWS "${export}:${name}:${value}")
endforeach()
string(REGEX MATCHALL "vnb_returns [A-Za-z_][A-Za-z0-9_]* [A-Za-z_][A-Za-z0-9_]*" vnb_marked "${vnb_preprocessed}")
foreach(entry IN LISTS vnb_marked)
  string(REPLACE " " ";" fields "${entry}")
  list(GET fields 1 export)
  list(GET fields 2 type)
  if(NOT type STREQUAL "void" AND NOT VNB_RESULT_ROWS MATCHES "(^|;)${export}:")
    string(APPEND vnb_result_problems "\n  ${export} returns ${type} and has no row")
  endif()
endforeach()
if(NOT vnb_result_problems STREQUAL "")
  message(FATAL_ERROR "the result list of ${VNB_PUBLIC_HEADER} does not match its export list:${vnb_result_problems}")
endif()

# The value of one row: vnb_result_value(<out> <export> <name>).
function(vnb_result_value out export name)
  foreach(row IN LISTS VNB_RESULT_ROWS)
    if(row MATCHES "^${export}:${name}:(-?[0-9]+)$")
      set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${export} has no result ${name} in the result list of ${VNB_PUBLIC_HEADER}")
endfunction()
