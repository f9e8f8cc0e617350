# vorn_library(NAME DIR DEPS...): one static library per subsystem folder
# (its subfolders included), sources globbed so a new file needs no edit here.
function(vorn_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# vorn_test_suite(SUBSYSTEM DEPS...): tests/<sub>/*_test.cpp, its subfolders'
# included, become one executable labelled <sub>; *_slow_test.cpp and
# *_campaign_test.cpp go into executables of their own labelled <sub>_slow
# and <sub>_campaign, so CI can schedule them apart: those mostly wait on the
# simulator (pauses, time-outs) and scripts/test-all runs them with more jobs
# than cores, so they must not depend on a tight wall-clock margin. One label
# each: gtest_discover_tests cannot pass a list, and ctest -L takes a regular
# expression, so "<sub>_slow" answers both -L <sub> and -L slow.
#
# Most of a test source's compile time goes to GoogleTest's headers and to
# what its macros expand to, once per source. So each test executable
# compiles its sources in batches (a unity build: the instantiations are
# made once a batch), and GoogleTest, gmock and the standard headers come
# from one precompiled header per set of flags (with or without Qt).
# Sources in one executable share a batch, so names at file scope (an
# anonymous namespace is file scope too) must differ between them; a source
# that cannot share one is marked SKIP_UNITY_BUILD_INCLUSION in
# tests/CMakeLists.txt.
option(VORN_TEST_UNITY "Compile each test executable's sources in batches" ON)
set(VORN_TEST_UNITY_BATCH 8 CACHE STRING "Test sources compiled in one batch")
# Off under a compiler launcher: ccache caches no compile that uses a
# precompiled header unless its sloppiness setting allows it, and without
# the header it caches the tests' compiles on its own.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(vorn_pch_default OFF)
else()
  set(vorn_pch_default ON)
endif()
option(VORN_TEST_PCH "Precompile GoogleTest and the standard headers for the tests" ${vorn_pch_default})

# The precompiled header's host: an object library compiled with the flags
# its users have (Qt brings -fPIC and its definitions), so they reuse it.
function(vorn_test_pch_host host libs)
  if(TARGET ${host})
    return()
  endif()
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${host}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// Holds the tests' precompiled header.\n")
  endif()
  add_library(${host} OBJECT ${src})
  target_link_libraries(${host} PRIVATE GTest::gtest GTest::gmock ${libs})
  target_precompile_headers(${host} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <set> <sstream> <string> <string_view> <thread>
    <utility> <vector> ${ARGN})
endfunction()

function(vorn_test_suite sub)
  file(GLOB_RECURSE fast CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*_test.cpp)
  file(GLOB_RECURSE slow CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*_slow_test.cpp)
  file(GLOB_RECURSE campaign CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*_campaign_test.cpp)
  foreach(kind slow campaign)
    if(${kind})
      list(REMOVE_ITEM fast ${${kind}})
    endif()
  endforeach()
  foreach(kind fast slow campaign)
    if(${kind})
      set(exe ${sub}_${kind}_tests)
      add_executable(${exe} ${${kind}})
      target_include_directories(${exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
      target_link_libraries(${exe} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
      set_target_properties(${exe} PROPERTIES
        UNITY_BUILD ${VORN_TEST_UNITY} UNITY_BUILD_BATCH_SIZE ${VORN_TEST_UNITY_BATCH})
      if(VORN_TEST_PCH)
        set(qt OFF)
        foreach(dep ${ARGN})
          if(dep MATCHES "^vorn_(ui|app|app_sdi)$")
            set(qt ON)
          endif()
        endforeach()
        if(qt)
          vorn_test_pch_host(vorn_test_pch_qt Qt6::Widgets
            <QApplication> <QDialog> <QMainWindow> <QPushButton> <QTimer> <QWidget>)
          target_precompile_headers(${exe} REUSE_FROM vorn_test_pch_qt)
        else()
          vorn_test_pch_host(vorn_test_pch "")
          target_precompile_headers(${exe} REUSE_FROM vorn_test_pch)
        endif()
      endif()
      set(label ${sub})
      if(NOT kind STREQUAL "fast")
        set(label ${sub}_${kind})
      endif()
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${label}" TIMEOUT 600)
    endif()
  endforeach()
endfunction()
