# The firmware image that the loader host carries. A build with another image
# names its TI-TXT file here; the generated source then holds that image's own
# name, length and character sum.
set(VORN_STANDIN_IMAGE "${PROJECT_SOURCE_DIR}/firmware/OS4 2-02.txt")
set(VORN_FIRMWARE_IMAGE "${VORN_STANDIN_IMAGE}" CACHE FILEPATH
    "TI-TXT firmware file built into the program (default: the repository's stand-in)")

# vorn_builtin_image(TARGET IMAGE <file> KIND <n> ADDRESS20 <0|1> [NAME <name>] [STAND_IN])
# builds tools/vorn_imagegen and adds the generated image source to TARGET.
# NAME overrides the name taken from the file's name ("OS4 2-02.txt" gives
# "OS4 2.02").
function(vorn_builtin_image target)
  cmake_parse_arguments(IMG "STAND_IN" "IMAGE;KIND;ADDRESS20;NAME" "" ${ARGN})
  if(NOT IMG_IMAGE OR "${IMG_KIND}" STREQUAL "" OR "${IMG_ADDRESS20}" STREQUAL "")
    message(FATAL_ERROR "vorn_builtin_image: IMAGE, KIND and ADDRESS20 are required")
  endif()
  get_filename_component(image "${IMG_IMAGE}" ABSOLUTE)
  if(NOT EXISTS "${image}")
    message(FATAL_ERROR "vorn_builtin_image: firmware image not found: ${image}")
  endif()
  if(NOT TARGET vorn_imagegen)
    add_executable(vorn_imagegen ${PROJECT_SOURCE_DIR}/tools/vorn_imagegen.cpp
                                 ${PROJECT_SOURCE_DIR}/src/loader/bsl_ticore.cpp)
    target_include_directories(vorn_imagegen PRIVATE ${PROJECT_SOURCE_DIR}/src)
  endif()
  set(args image --input "${image}" --kind ${IMG_KIND} --address20 ${IMG_ADDRESS20})
  if(IMG_NAME)
    list(APPEND args --name "${IMG_NAME}")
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
