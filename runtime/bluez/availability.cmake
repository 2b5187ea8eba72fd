# Whether this build can carry the BlueZ runtime: native 64-bit Linux with
# sdbus-c++ and sd-bus (libsystemd) installed. Elsewhere (the -m32 and Windows builds) the library
# keeps linking the simulated runtime alone.
set(VNB_BLUEZ_AVAILABLE OFF)
if(NOT WIN32 AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_package(sdbus-c++ CONFIG QUIET)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(VNB_LIBSYSTEMD QUIET libsystemd)
  endif()
  if(sdbus-c++_FOUND AND VNB_LIBSYSTEMD_FOUND)
    set(VNB_BLUEZ_AVAILABLE ON)
  endif()
endif()
