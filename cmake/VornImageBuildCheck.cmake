# Run by ctest (cmake -P): a second build of just the loader's tests with a
# generated "OS4 2-05.txt" as the built-in image. Its image tests must pass
# against that image's own figures, and the image must carry version 205.
#   -DSOURCE=<repository> -DWORK=<scratch dir> -DGENERATOR=<cmake generator>
#   -DTEST_TARGET=<image test executable target>
foreach(v SOURCE WORK GENERATOR TEST_TARGET)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "VornImageBuildCheck: ${v} is required")
  endif()
endforeach()

file(MAKE_DIRECTORY "${WORK}")
set(image "${WORK}/OS4 2-05.txt")
# Another layout and other contents than the stand-in: code, one word above
# the loader's window, the upper flash and the vectors.
set(text "@3100\n")
foreach(i RANGE 0 299)
  math(EXPR b "(${i} * 37 + 11) % 256" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${b}" 2 -1 b)
  string(LENGTH "${b}" n)
  if(n EQUAL 1)
    set(b "0${b}")
  endif()
  string(TOUPPER "${b}" b)
  string(APPEND text "${b} ")
  math(EXPR m "${i} % 16")
  if(m EQUAL 15)
    string(APPEND text "\n")
  endif()
endforeach()
string(APPEND text "\n@FE00\n5A A5\n@12000\n01 02 03 04 05 06 07 08\n@FFE0\n")
foreach(i RANGE 0 15)
  string(APPEND text "00 31 ")
endforeach()
string(APPEND text "\nq\n")
file(WRITE "${image}" "${text}")

set(build "${WORK}/build")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${build}" -G "${GENERATOR}" "-DVORN_FIRMWARE_IMAGE=${image}"
          -DVORN_IMAGE_VERSION= -DVORN_BENCH=OFF -DVORN_IMAGE_BUILD_CHECK=OFF -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON
          -DCMAKE_BUILD_TYPE=Debug
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configure of the second build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" --target ${TEST_TARGET} -j2 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "build of the second build's image tests failed")
endif()

file(GLOB_RECURSE generated "${build}/src/vorn_image_builtin_image.cpp")
if(NOT generated)
  message(FATAL_ERROR "the second build generated no image source")
endif()
file(READ "${generated}" source)
if(NOT source MATCHES "\"OS4 2\\.05\"")
  message(FATAL_ERROR "the second build's image is not named \"OS4 2.05\"")
endif()
if(NOT source MATCHES "kBuiltInImageFacts = {[0-9]+, -?[0-9]+, 15, 205, 0};")
  message(FATAL_ERROR "the second build's image does not carry version 205")
endif()

execute_process(COMMAND "${build}/tests/${TEST_TARGET}" "--gtest_filter=BuiltInImage.*:ImageGenerator.*"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the image tests fail in the build with \"OS4 2-05.txt\"")
endif()
