# fmt, nlohmann-json and parallel-hashmap are used header-only, and their
# headers are the same for every target. The machine's package configurations
# describe an x86-64 Linux build (fmt's also names its compiled x86-64
# library), so a build for another target (-m32, Windows) sees the three
# header folders through an overlay in its own build folder, and takes the
# package configurations of cmake/header_only for fmt and nlohmann_json.
#
# Included by the toolchain files, before the project's first find_package.
get_property(_vnb_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _vnb_in_try_compile)
  set(VNB_HEADER_ONLY_INCLUDE ${CMAKE_BINARY_DIR}/header-only/include)
  foreach(_vnb_folder fmt nlohmann parallel_hashmap)
    if(NOT EXISTS ${VNB_HEADER_ONLY_INCLUDE}/${_vnb_folder})
      if(NOT IS_DIRECTORY /usr/include/${_vnb_folder})
        message(FATAL_ERROR "/usr/include/${_vnb_folder} is missing: run scripts/setup")
      endif()
      file(MAKE_DIRECTORY ${VNB_HEADER_ONLY_INCLUDE})
      file(CREATE_LINK /usr/include/${_vnb_folder} ${VNB_HEADER_ONLY_INCLUDE}/${_vnb_folder} SYMBOLIC)
    endif()
  endforeach()
  set(fmt_DIR ${CMAKE_CURRENT_LIST_DIR}/../header_only CACHE PATH "fmt, header-only, from the overlay" FORCE)
  set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/../header_only CACHE PATH "nlohmann-json from the overlay" FORCE)
  set(PHMAP_INCLUDE_DIR ${VNB_HEADER_ONLY_INCLUDE} CACHE PATH "parallel-hashmap from the overlay" FORCE)
  set(VNB_HEADER_ONLY_INCLUDE ${VNB_HEADER_ONLY_INCLUDE} CACHE INTERNAL "")
endif()
