// Which deliverable this build of the library's code is for. The build
// compiles the code twice, once with VNB_VARIANT_X86=1 for the 32-bit
// library (VostrelNativeBLEx86); everything else reads this constant, with
// `if constexpr`, so that both variants' code is compiled in every build.
#pragma once

namespace vnb {

#if defined(VNB_VARIANT_X86) && VNB_VARIANT_X86
inline constexpr bool kX86Variant = true;
#else
inline constexpr bool kX86Variant = false;
#endif

}  // namespace vnb
