# GoogleTest for the Windows build, compiled from the sources Debian ships in /usr/src/googletest
# (package googletest) with the same cross toolchain, since no prebuilt mingw GoogleTest exists.
# Provides the same targets as find_package(GTest) on Linux.
set(VELTRANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build")
if(NOT EXISTS ${VELTRANE_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${VELTRANE_GTEST_SOURCE_DIR}: "
                      "install the Debian package googletest")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# SYSTEM: warnings in GoogleTest's headers are not ours to fix, even with -Werror.
add_subdirectory(${VELTRANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                 SYSTEM)
foreach(_target gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${_target})
    add_library(GTest::${_target} ALIAS ${_target})
  endif()
endforeach()

# The tests that only the Windows build has join the core's suite once it is defined (this file is
# included before the test targets are).
cmake_language(DEFER CALL target_sources compare_tests PRIVATE
               ${CMAKE_CURRENT_LIST_DIR}/../tests/compare/win32_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../tests/win32/names_test.cpp)
# They run veltrane-cli's commands in-process, since the program's arguments reach it in the
# ANSI code page only on Windows.
cmake_language(DEFER CALL target_link_libraries compare_tests PRIVATE veltrane_cli_lib)

# Some tests run once more under another locale of the user, which Wine takes from the Unix one:
# Japanese makes the ANSI code page 932 (double-byte), German the date separator ".". The locales
# are compiled into the build tree (glibc reads them through LOCPATH), so nothing on the machine
# changes.
find_program(VELTRANE_LOCALEDEF localedef)
set(_veltrane_locales ${CMAKE_BINARY_DIR}/locales)
function(veltrane_locale_test name locale filter environment)
  if(NOT VELTRANE_LOCALEDEF)
    message(WARNING "no localedef (package libc-bin): ${name} will not run")
    return()
  endif()
  string(REGEX REPLACE "\\..*" "" _source ${locale})
  if(NOT EXISTS ${_veltrane_locales}/${locale}/LC_CTYPE)
    file(MAKE_DIRECTORY ${_veltrane_locales})
    execute_process(COMMAND ${VELTRANE_LOCALEDEF} -c -i ${_source} -f UTF-8
                            ${_veltrane_locales}/${locale}
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT EXISTS ${_veltrane_locales}/${locale}/LC_CTYPE)
    message(WARNING "localedef could not build ${locale}: ${name} will not run")
    return()
  endif()
  add_test(NAME ${name} COMMAND compare_tests --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "LOCPATH=${_veltrane_locales};LANG=${locale};LC_ALL=${locale};${environment}"
    TIMEOUT 120)
endfunction()

veltrane_locale_test(Win32DoubleByte.CodePage932 ja_JP.UTF-8 "Win32DoubleByte.*"
                     "VELTRANE_EXPECT_DBCS=1")
veltrane_locale_test(Win32Locale.German de_DE.UTF-8 "Win32Locale.*"
                     "VELTRANE_EXPECT_SEPARATORS=.:")
# Names in code page 1252 (German) and 932 (Japanese), and names neither can hold.
veltrane_locale_test(Win32Names.CodePage1252 de_DE.UTF-8
                     "*Win32Equality*:Win32Order.*:Win32CodePage1252.*:Win32Cli.*:Win32BareDrive.*"
                     "VELTRANE_EXPECT_ACP=1252")
veltrane_locale_test(Win32Names.CodePage932 ja_JP.UTF-8
                     "Win32CodePage932.*:Win32Cli.*:Win32Order.PathsThatShareFolders*:Win32Order.SortKeys*"
                     "VELTRANE_EXPECT_ACP=932")

# The programs are 32-bit PE files that need no DLL beyond Windows' own.
find_program(VELTRANE_OBJDUMP NAMES ${CMAKE_CXX_COMPILER_TARGET}-objdump i686-w64-mingw32-objdump
             REQUIRED)
add_test(NAME Win32Build.CliIsA32BitProgramWithOnlySystemDlls
         COMMAND ${PROJECT_SOURCE_DIR}/tests/win32/check_executable.sh
                 $<TARGET_FILE:veltrane-cli> ${VELTRANE_OBJDUMP})

# A folder that cannot be read is named, as the Linux build names it; the test drops root's
# capabilities for its Wine run, so that a folder of mode 000 cannot be read.
add_test(NAME Win32Cli.AnUnreadableFolderIsNamedAndTheCompareExits1
         COMMAND ${PROJECT_SOURCE_DIR}/tests/win32/unreadable_folder_test.sh cli
                 $<TARGET_FILE:veltrane-cli> ${CMAKE_BINARY_DIR}/wine-template)
set_tests_properties(Win32Cli.AnUnreadableFolderIsNamedAndTheCompareExits1 PROPERTIES TIMEOUT 120)
