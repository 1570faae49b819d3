# GoogleTest for both builds, and vandu_add_test() to register one test
# executable as one CTest test (under Wine for the Windows build, through
# CMAKE_CROSSCOMPILING_EMULATOR, so Wine starts once per executable). Each
# links the library under test and the tests' own support library.
# vandu_add_test(NAME SOURCES src... LIBS lib...)
function(vandu_add_test name)
  if(NOT VANDU_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vandu_test_support GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  # A time limit that guards against a hang alone, as the end-to-end
  # tests have: a test waits for what it awaits, however long it takes.
  set_tests_properties(${name} PROPERTIES TIMEOUT 1800)
  if(CMAKE_CROSSCOMPILING AND WIN32)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wineprefix)
  endif()
endfunction()

if(NOT VANDU_TESTS)
  return()
endif()

enable_testing()

if(CMAKE_CROSSCOMPILING)
  # The system's GoogleTest is built for Linux; build it from its sources.
  set(VANDU_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VANDU_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
else()
  find_package(GTest REQUIRED)
endif()

if(CMAKE_CROSSCOMPILING AND WIN32)
  # One private Wine prefix for every test, made once before the first.
  add_test(NAME wine_prefix_setup
    COMMAND env WINEPREFIX=${VANDU_WINEPREFIX} WINEDEBUG=-all LANG=C.UTF-8 setarch -R wineboot -i)
  set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wineprefix TIMEOUT 1800)
endif()
