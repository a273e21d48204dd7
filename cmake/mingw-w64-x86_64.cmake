# Cross-builds Brevandor.dll and the test programs for 64-bit Windows with MinGW-w64 from
# Debian. The posix thread flavour is named explicitly: the win32 flavour of GCC 12 has no
# std::thread or std::mutex (GoogleTest needs both), and installing it flips the unversioned
# compiler alternative. Tests run through tools/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUINTARELLO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUINTARELLO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUINTARELLO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUINTARELLO_MINGW_PREFIX}-windres)

# Libraries and headers come from the MinGW sysroot only; programs from this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUINTARELLO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static: otherwise the modules import libwinpthread-1.dll, libstdc++-6.dll and
# libgcc_s_seh-1.dll, which a user's machine does not have.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

get_filename_component(_quintarello_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_quintarello_source_dir}/tools/wine-run.sh")
