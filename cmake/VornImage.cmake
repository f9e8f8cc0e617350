# The firmware image that the loader host carries. A build with another image
# names its TI-TXT file here; the generated source then holds that image's own
# name, version, length and character sum, all taken from the file.
set(VORN_STANDIN_IMAGE "${PROJECT_SOURCE_DIR}/firmware/OS4 2-02.txt")
set(VORN_FIRMWARE_IMAGE "${VORN_STANDIN_IMAGE}" CACHE FILEPATH
    "TI-TXT firmware file built into the program (default: the repository's stand-in)")
# Build folders from before the version came from the file hold a fixed 202.
get_property(doc CACHE VORN_IMAGE_VERSION PROPERTY HELPSTRING)
if(doc STREQUAL "Version number of the built-in image (major*100+minor*10+revision)")
  unset(VORN_IMAGE_VERSION CACHE)
endif()
set(VORN_IMAGE_VERSION "" CACHE STRING
    "Override of the built-in image's version number (major*100+minor*10+revision); empty: from the file's name")
if(NOT VORN_IMAGE_VERSION STREQUAL "" AND NOT VORN_IMAGE_VERSION MATCHES "^[0-9]+$")
  message(FATAL_ERROR "VORN_IMAGE_VERSION must be empty or a number, not '${VORN_IMAGE_VERSION}'")
endif()

# vorn_builtin_image(TARGET IMAGE <file> KIND <n> ADDRESS20 <0|1> [NAME <name>] [VERSION <n>] [STAND_IN])
# builds tools/vorn_imagegen and adds the generated image source to TARGET.
# NAME and VERSION override what the file's name gives ("OS4 2-02.txt" gives
# "OS4 2.02" and 202); the image of VORN_FIRMWARE_IMAGE takes VORN_IMAGE_VERSION
# when that is set.
function(vorn_builtin_image target)
  cmake_parse_arguments(IMG "STAND_IN" "IMAGE;KIND;ADDRESS20;NAME;VERSION" "" ${ARGN})
  if(NOT IMG_IMAGE OR "${IMG_KIND}" STREQUAL "" OR "${IMG_ADDRESS20}" STREQUAL "")
    message(FATAL_ERROR "vorn_builtin_image: IMAGE, KIND and ADDRESS20 are required")
  endif()
  get_filename_component(image "${IMG_IMAGE}" ABSOLUTE)
  if(NOT EXISTS "${image}")
    message(FATAL_ERROR "vorn_builtin_image: firmware image not found: ${image}")
  endif()
  if(NOT TARGET vorn_imagegen)
    add_executable(vorn_imagegen ${PROJECT_SOURCE_DIR}/tools/vorn_imagegen.cpp
                                 ${PROJECT_SOURCE_DIR}/src/loader/bsl_ticore.cpp
                                 ${PROJECT_SOURCE_DIR}/src/loader/bsl_image_check.cpp)
    target_include_directories(vorn_imagegen PRIVATE ${PROJECT_SOURCE_DIR}/src)
  endif()
  set(args image --input "${image}" --kind ${IMG_KIND} --address20 ${IMG_ADDRESS20})
  if(IMG_NAME)
    list(APPEND args --name "${IMG_NAME}")
  endif()
  get_filename_component(configured "${VORN_FIRMWARE_IMAGE}" ABSOLUTE)
  if("${IMG_VERSION}" STREQUAL "" AND image STREQUAL configured)
    set(IMG_VERSION "${VORN_IMAGE_VERSION}")
  endif()
  if(NOT "${IMG_VERSION}" STREQUAL "")
    list(APPEND args --version "${IMG_VERSION}")
  endif()
  get_filename_component(standin "${VORN_STANDIN_IMAGE}" ABSOLUTE)
  if(image STREQUAL standin OR IMG_STAND_IN)
    list(APPEND args --stand-in)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_builtin_image.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND vorn_imagegen ${args} --output ${out}
    DEPENDS vorn_imagegen "${image}"
    COMMENT "Generating the built-in firmware image from ${image}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

# vorn_image_tests(TEST_TARGET): the image tests learn which file the build
# embedded. Outside the sanitizer build, one more test configures a small
# second build with a generated "OS4 2-05.txt" and runs the image tests
# there, so a build with another image is shown to pass its own tests.
option(VORN_IMAGE_BUILD_CHECK "Test a second, small build with another firmware image" ON)
function(vorn_image_tests test_target)
  target_compile_definitions(${test_target} PRIVATE VORN_FIRMWARE_IMAGE_FILE="${VORN_FIRMWARE_IMAGE}")
  if(VORN_IMAGE_BUILD_CHECK AND NOT VORN_SANITIZE AND NOT VORN_FUZZ)
    add_test(NAME ImageBuild.AnotherImageFileCarriesItsOwnFigures
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DWORK=${CMAKE_BINARY_DIR}/image-build-check
              -DGENERATOR=${CMAKE_GENERATOR} -DTEST_TARGET=${test_target}
              -P ${PROJECT_SOURCE_DIR}/cmake/VornImageBuildCheck.cmake)
    set_tests_properties(ImageBuild.AnotherImageFileCarriesItsOwnFigures PROPERTIES
      LABELS loader_slow TIMEOUT 900)
  endif()
endfunction()
