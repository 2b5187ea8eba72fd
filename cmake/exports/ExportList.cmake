# The names of the exports, read from the one list in the public header
# (VNB_EXPORT_LIST) by the C preprocessor, and the export tables written from
# them: a version script for ELF linkers and a .def file for Windows DLLs.
# Editing the header configures again.

set(VNB_PUBLIC_HEADER ${PROJECT_SOURCE_DIR}/include/VostrelNativeBLE.h)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VNB_PUBLIC_HEADER}
                                                                            ${CMAKE_CURRENT_LIST_DIR}/export_names.c)

execute_process(COMMAND ${CMAKE_C_COMPILER} -E -P -I${PROJECT_SOURCE_DIR}/include
                        ${CMAKE_CURRENT_LIST_DIR}/export_names.c
                OUTPUT_VARIABLE vnb_preprocessed ERROR_VARIABLE vnb_preprocess_errors RESULT_VARIABLE vnb_rc)
if(NOT vnb_rc EQUAL 0)
  message(FATAL_ERROR "cannot read the export list of ${VNB_PUBLIC_HEADER}:\n${vnb_preprocess_errors}")
endif()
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
