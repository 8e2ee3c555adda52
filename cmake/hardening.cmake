# The hardening of Debian's dpkg-buildflags (Debian 12's defaults, its bindnow, and the stack
# clash and control-flow protection of later releases), set here so that every build has it, the
# Windows one included, whichever tool starts the build:
#   Linux (GCC): stack protector, stack clash protection, control-flow protection on x86,
#                _FORTIFY_SOURCE=2 where the code is optimised, and a read-only GOT bound at start
#                (relro, now). GCC builds position-independent programs on Debian by default.
#                The control-flow marks reach the program only where the C library's start-up
#                files carry them too, which Debian 12's do not.
#   Windows (mingw-w64): stack protector (libssp, linked statically like the other runtimes),
#                and the PE flags that let Windows load the program at a random address and keep
#                data from being run (--dynamicbase, --nxcompat).
# Sanitizer builds keep the stack protections but not _FORTIFY_SOURCE, whose checked copies of the
# string functions stand in the way of the sanitizers' own.
option(VELTRANE_HARDENING "Build with the compiler's and linker's hardening" ON)

if(NOT VELTRANE_HARDENING OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  return()
endif()

add_compile_options(-fstack-protector-strong)
if(WIN32)
  add_link_options(-fstack-protector-strong LINKER:--dynamicbase LINKER:--nxcompat)
  return()
endif()

add_compile_options(-fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  add_compile_options(-fcf-protection)
endif()
if(NOT VELTRANE_SANITIZE)
  # glibc checks copies only where the compiler optimises (and warns at -O0).
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
