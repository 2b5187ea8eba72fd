# nlohmann-json from the overlay of cmake/toolchains/header_only_deps.cmake.
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                                "${VNB_HEADER_ONLY_INCLUDE}")
endif()
set(nlohmann_json_FOUND TRUE)
