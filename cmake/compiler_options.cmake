# Flags every target of the project shares, carried by the interface target
# quintarello_options.

add_library(quintarello_options INTERFACE)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(quintarello_options INTERFACE
    -Wall -Wextra -Wpedantic
    # Output must not depend on the compiler or machine: no fused multiply-adds, no fast-math.
    -ffp-contract=off -fno-fast-math)
  if(QUINTARELLO_WERROR)
    target_compile_options(quintarello_options INTERFACE -Werror)
  endif()
  if(QUINTARELLO_SANITIZE)
    target_compile_options(quintarello_options INTERFACE
      -fsanitize=${QUINTARELLO_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(quintarello_options INTERFACE -fsanitize=${QUINTARELLO_SANITIZE})
  endif()
endif()

# A module resolves every symbol it uses when it is linked; under clang's sanitizers it cannot,
# since clang gives their runtime to programs only: the module takes it from the test program
# that loads it. GCC's sanitizer builds and the optimised builds keep the check.
set(QUINTARELLO_MODULE_LINK_CHECK -Wl,--no-undefined)
if(QUINTARELLO_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(QUINTARELLO_MODULE_LINK_CHECK "")
endif()

# The module and the shipped tools carry their own copy of the C++ runtime on Linux, as the
# Windows build does: the module then loads into a host whatever C++ runtime the host has (or
# none), and no C++ library is loaded and relocated when a tool starts. Sanitizer builds keep
# the shared runtime, whose allocation functions the sanitizers replace.
add_library(quintarello_own_runtime INTERFACE)
if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QUINTARELLO_SANITIZE)
  target_link_options(quintarello_own_runtime INTERFACE -static-libstdc++)
endif()
