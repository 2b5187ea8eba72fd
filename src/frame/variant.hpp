// Which deliverable this build of the library's code is for. The files that
// read it are compiled twice, once with VNB_VARIANT_X86=1 for the 32-bit
// library (VostrelNativeBLEx86), and are listed in src/CMakeLists.txt (the
// configure step refuses a file outside the list that reads it); they read
// it with `if constexpr`, so that both variants' code is compiled in every
// build.
#pragma once

namespace vnb {

#if defined(VNB_VARIANT_X86) && VNB_VARIANT_X86
inline constexpr bool kX86Variant = true;
#else
inline constexpr bool kX86Variant = false;
#endif

}  // namespace vnb
