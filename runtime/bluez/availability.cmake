# Whether this build can carry the BlueZ runtime: native 64-bit Linux with
# sdbus-c++ installed. Elsewhere (the -m32 and Windows builds) the library
# keeps linking the simulated runtime alone.
set(VNB_BLUEZ_AVAILABLE OFF)
if(NOT WIN32 AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  find_package(sdbus-c++ CONFIG QUIET)
  if(sdbus-c++_FOUND)
    set(VNB_BLUEZ_AVAILABLE ON)
  endif()
endif()
