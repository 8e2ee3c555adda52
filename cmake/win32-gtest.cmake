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
# Our warning flags (and -Werror) are for our code, not GoogleTest's.
foreach(_target gtest gtest_main gmock gmock_main)
  set_property(TARGET ${_target} PROPERTY COMPILE_OPTIONS "")
endforeach()

foreach(_target gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${_target})
    add_library(GTest::${_target} ALIAS ${_target})
  endif()
endforeach()

# The tests that only the Windows build has join the core's suite once it is defined (this file is
# included before the test targets are).
cmake_language(DEFER CALL target_sources compare_tests PRIVATE
               ${CMAKE_CURRENT_LIST_DIR}/../tests/compare/win32_test.cpp)

# The double-byte code page tests run once more under a Japanese locale, which makes Wine's ANSI
# code page 932. The locale is compiled into the build tree (glibc reads it through LOCPATH), so
# nothing on the machine changes.
find_program(VELTRANE_LOCALEDEF localedef)
if(VELTRANE_LOCALEDEF)
  set(_veltrane_locales ${CMAKE_BINARY_DIR}/locales)
  if(NOT EXISTS ${_veltrane_locales}/ja_JP.UTF-8/LC_CTYPE)
    file(MAKE_DIRECTORY ${_veltrane_locales})
    execute_process(COMMAND ${VELTRANE_LOCALEDEF} -c -i ja_JP -f UTF-8
                            ${_veltrane_locales}/ja_JP.UTF-8
                    RESULT_VARIABLE _veltrane_localedef OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(EXISTS ${_veltrane_locales}/ja_JP.UTF-8/LC_CTYPE)
    add_test(NAME Win32DoubleByte.CodePage932
             COMMAND compare_tests --gtest_filter=Win32DoubleByte.*)
    set_tests_properties(Win32DoubleByte.CodePage932 PROPERTIES
      ENVIRONMENT "LOCPATH=${_veltrane_locales};LANG=ja_JP.UTF-8;LC_ALL=ja_JP.UTF-8;VELTRANE_EXPECT_DBCS=1"
      TIMEOUT 120)
  else()
    message(WARNING "localedef could not build ja_JP.UTF-8: the code page 932 tests will not run")
  endif()
else()
  message(WARNING "no localedef (package libc-bin): the code page 932 tests will not run")
endif()
