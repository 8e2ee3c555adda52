# Cross build for 32-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-i686).
# The programs link the C and C++ runtimes statically, so they need no DLL beyond the system's
# (kernel32, msvcrt, user32). Test programs run through tools/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VELTRANE_MINGW_PREFIX i686-w64-mingw32)
# The posix-threads variant: std::thread and std::mutex need it, the win32-threads one lacks them.
find_program(CMAKE_CXX_COMPILER NAMES ${VELTRANE_MINGW_PREFIX}-g++-posix ${VELTRANE_MINGW_PREFIX}-g++
             REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${VELTRANE_MINGW_PREFIX}-gcc-posix ${VELTRANE_MINGW_PREFIX}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${VELTRANE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELTRANE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# GCC 12 warns falsely of overlapping copies in inlined std::string concatenation at -O3 on 32-bit
# targets (GCC bug 105651); with -Werror that would stop the build on correct code.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

get_filename_component(_veltrane_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
# Each test runs in a fresh Wine prefix, copied from one set up once in the build tree.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${_veltrane_root}/tools/wine-run;--template=${CMAKE_BINARY_DIR}/wine-template")
