// What this build updates. The values come from the build (compile
// definitions set in src/app/CMakeLists.txt); one build carries one target.
#pragma once

#include <cstdint>

#include "loader/bsl_image.h"

#ifndef VORN_TARGET_KIND
#define VORN_TARGET_KIND 15
#endif
#ifndef VORN_DIGITAL_SENSOR_BUILD
#define VORN_DIGITAL_SENSOR_BUILD 0
#endif

// The instrument kind this build updates and whose image it carries.
constexpr uint8_t TargetKind = VORN_TARGET_KIND;
// The digital-sensor target in place of an instrument kind.
constexpr bool DigitalSensorBuild = VORN_DIGITAL_SENSOR_BUILD != 0;
// Version number (major*100 + minor*10 + revision) of the built-in image:
// the generator takes it from the image file's name (or the build's override).
inline const int32_t& BuiltInImageVersion = kBuiltInImageFacts.version;
// Progress units that the upload's reports add up to over the whole image
// text (35328 / 240166 characters for the OS4 2.02 image).
constexpr float kUploadUnits = 35328.0f;

// The version of the command protocol that the About box names.
inline constexpr const char* kProtocolVersion = "1.7.3";
