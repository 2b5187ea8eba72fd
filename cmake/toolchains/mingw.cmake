# Windows DLLs cross-built with Debian's mingw-w64 (posix thread model, for
# std::thread and std::mutex). Included by mingw-x86_64.cmake and
# mingw-i686.cmake after they set VNB_MINGW_TRIPLE, VNB_MINGW_LINK_OPTIONS
# (how the toolchain's runtimes are linked into each DLL) and
# VNB_MINGW_RUNTIME_DLLS (those shipped beside the DLLs instead).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VNB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VNB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VNB_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${VNB_MINGW_TRIPLE}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${VNB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every DLL and program lands in one folder, as they ship: the host loads a
# deliverable by name, and the deliverable finds VostrelRuntimeSim.dll (and
# the toolchain DLLs it needs) beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
get_property(_vnb_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT _vnb_in_try_compile)
  foreach(_vnb_dll IN LISTS VNB_MINGW_RUNTIME_DLLS)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_vnb_dll} OUTPUT_VARIABLE _vnb_path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_vnb_path}")
      set(_vnb_path /usr/${VNB_MINGW_TRIPLE}/lib/${_vnb_dll})
    endif()
    if(NOT EXISTS "${_vnb_path}")
      message(FATAL_ERROR "${_vnb_dll} of the ${VNB_MINGW_TRIPLE} toolchain not found")
    endif()
    file(COPY ${_vnb_path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  endforeach()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/header_only_deps.cmake)
