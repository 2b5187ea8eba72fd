# 32-bit Windows (x86) DLLs.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VNB_MINGW_TRIPLE i686-w64-mingw32)
# i686 unwinds with DWARF tables registered in libgcc: an exception that the
# runtime DLL throws and the library catches crosses two modules, which only
# works when both share one libgcc. So libgcc (and the thread library it
# needs) stay DLLs, shipped beside ours; the C++ library is linked in.
set(VNB_MINGW_LINK_OPTIONS -static-libstdc++)
set(VNB_MINGW_RUNTIME_DLLS libgcc_s_dw2-1.dll libwinpthread-1.dll)
# Runs the programs built here (Debian's wine with wine32, for 32-bit programs).
set(VNB_WINE_NAMES wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
