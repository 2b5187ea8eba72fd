# 32-bit x86 Linux on an x86-64 machine, with Debian's gcc-multilib and
# g++-multilib: the simulated runtime, both libraries and the tests are all
# built -m32, so pointer-sized parameters and outputs are 4 bytes wide.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(VNB_TARGET_POINTER_BYTES 4 CACHE STRING "Pointer width the build must produce")
# GoogleTest is built from the sources Debian ships (libgtest-dev has no
# i386 library here).
set(VNB_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built with the tests")
include(${CMAKE_CURRENT_LIST_DIR}/header_only_deps.cmake)
