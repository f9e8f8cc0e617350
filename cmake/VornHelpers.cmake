# vorn_library(NAME DIR DEPS...): one static library per subsystem folder,
# sources globbed so a new file needs no edit here.
function(vorn_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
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

# vorn_test_suite(SUBSYSTEM DEPS...): tests/<sub>/*_test.cpp become one
# executable labelled <sub>; *_slow_test.cpp and *_campaign_test.cpp go into
# executables of their own labelled <sub>_slow and <sub>_campaign, so CI can
# schedule them apart: those mostly wait on the simulator (pauses, time-outs)
# and scripts/test-all runs them with more jobs than cores, so they must not
# depend on a tight wall-clock margin. One label each: gtest_discover_tests cannot pass a
# list, and ctest -L takes a regular expression, so "<sub>_slow" answers both
# -L <sub> and -L slow.
function(vorn_test_suite sub)
  file(GLOB fast CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*_test.cpp)
  file(GLOB slow CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*_slow_test.cpp)
  file(GLOB campaign CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*_campaign_test.cpp)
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
      set(label ${sub})
      if(NOT kind STREQUAL "fast")
        set(label ${sub}_${kind})
      endif()
      gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${label}" TIMEOUT 600)
    endif()
  endforeach()
endfunction()
