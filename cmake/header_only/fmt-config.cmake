# fmt as a header-only library from the overlay of
# cmake/toolchains/header_only_deps.cmake.
if(NOT TARGET fmt::fmt-header-only)
  add_library(fmt::fmt-header-only INTERFACE IMPORTED)
  set_target_properties(fmt::fmt-header-only PROPERTIES INTERFACE_COMPILE_DEFINITIONS "FMT_HEADER_ONLY=1"
                                                        INTERFACE_INCLUDE_DIRECTORIES "${VNB_HEADER_ONLY_INCLUDE}")
endif()
set(fmt_FOUND TRUE)
