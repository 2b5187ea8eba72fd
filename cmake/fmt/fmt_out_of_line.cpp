// fmt's out-of-line part (the format engine, float conversion, locale
// queries), compiled once per build. Every other file includes fmt's headers
// without FMT_HEADER_ONLY, so it no longer compiles the engine itself; the
// machine's compiled fmt serves x86-64 Linux only, and every preset needs one.
#include <fmt/format-inl.h>

#include <locale>

FMT_BEGIN_NAMESPACE
namespace detail {

// The templates that the headers declare and leave to the compiled library.
template auto dragonbox::to_decimal(float x) noexcept -> dragonbox::decimal_fp<float>;
template auto dragonbox::to_decimal(double x) noexcept -> dragonbox::decimal_fp<double>;
template locale_ref::locale_ref(const std::locale& loc);
template auto locale_ref::get<std::locale>() const -> std::locale;
template auto thousands_sep_impl(locale_ref) -> thousands_sep_result<char>;
template auto decimal_point_impl(locale_ref) -> char;
template void buffer<char>::append(const char*, const char*);

}  // namespace detail
FMT_END_NAMESPACE
