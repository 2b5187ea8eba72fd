# The runtime surface: headers only.
add_library(vostrel_rt_surface INTERFACE)
target_include_directories(vostrel_rt_surface INTERFACE ${PROJECT_SOURCE_DIR}/runtime/include)

# The exported C interface.
add_library(vostrel_public_header INTERFACE)
target_include_directories(vostrel_public_header INTERFACE ${PROJECT_SOURCE_DIR}/include)

# fmt: its headers, and its out-of-line part compiled once per build
# (cmake/fmt/fmt_out_of_line.cpp) for every target (also -m32 and mingw),
# instead of in each file that formats as the header-only form would.
get_target_property(VNB_FMT_INCLUDE fmt::fmt-header-only INTERFACE_INCLUDE_DIRECTORIES)
add_library(vostrel_fmt_out_of_line STATIC ${CMAKE_CURRENT_LIST_DIR}/fmt/fmt_out_of_line.cpp)
target_include_directories(vostrel_fmt_out_of_line SYSTEM PUBLIC ${VNB_FMT_INCLUDE})
set_target_properties(vostrel_fmt_out_of_line PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
add_library(vostrel_fmt INTERFACE)
target_link_libraries(vostrel_fmt INTERFACE vostrel_fmt_out_of_line)

# The warnings every target of ours is built with (and third-party code that
# is built here is not). -Werror with VNB_WERROR.
add_library(vnb_warnings INTERFACE)
target_compile_options(
  vnb_warnings
  INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wunused -Wconversion -Wsign-conversion
            -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
            $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>
            $<$<BOOL:${VNB_WERROR}>:-Werror>)
