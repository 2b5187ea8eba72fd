# The runtime surface: headers only.
add_library(vostrel_rt_surface INTERFACE)
target_include_directories(vostrel_rt_surface INTERFACE ${PROJECT_SOURCE_DIR}/runtime/include)

# The exported C interface.
add_library(vostrel_public_header INTERFACE)
target_include_directories(vostrel_public_header INTERFACE ${PROJECT_SOURCE_DIR}/include)

# fmt is used header-only so that every target (also -m32 and mingw) can use it.
add_library(vostrel_fmt INTERFACE)
target_link_libraries(vostrel_fmt INTERFACE fmt::fmt-header-only)

# The warnings every target of ours is built with (and third-party code that
# is built here is not). -Werror with VNB_WERROR.
add_library(vnb_warnings INTERFACE)
target_compile_options(
  vnb_warnings
  INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wcast-align -Wunused -Wconversion -Wsign-conversion
            -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
            $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual>
            $<$<BOOL:${VNB_WERROR}>:-Werror>)
