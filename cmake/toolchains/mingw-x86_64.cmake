# 64-bit Windows (x86-64) DLLs.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VNB_MINGW_TRIPLE x86_64-w64-mingw32)
# x86-64 unwinds through the system's tables, across modules: the C++, libgcc
# and thread runtimes are linked into each DLL, which then need nothing
# beside them but each other.
set(VNB_MINGW_LINK_OPTIONS -static)
set(VNB_MINGW_RUNTIME_DLLS "")
# Runs the programs built here (Debian's wine).
set(VNB_WINE_NAMES wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
