// A GUI may set a locale with a decimal comma: the settings file must keep
// "+52.12345" both ways.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "instrument/settings/fixture.h"

namespace {

TEST(SettingsFileLocale, DecimalCommaLocaleChangesNothing) {
    itest::TempDir dir;
    // localedef builds a German locale inside the temporary folder, so the test needs no installed
    // locale and is skipped where the tool is missing.
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir.file("de") + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef unavailable";
    // LOCPATH makes setlocale look in that folder, so the name "de" loads the locale just built.
    setenv("LOCPATH", dir.file("").c_str(), 1);
    if (!std::setlocale(LC_ALL, "de")) GTEST_SKIP() << "locale not loadable";
    char probe[16];
    // Checks that printf really writes 1.5 as "1,5"; otherwise the round trip would not test a
    // decimal comma at all.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale should use a decimal comma";

    itest::SealSandbox seal(dir);
    VornLog log(dir.file("log.txt").c_str(), LOG_DETAIL, 1);
    const std::string path = dir.file("Qr50.settings.txt");
    Vorn_protocol vp(&log);
    vp.kind = KIND_QR50;
    std::snprintf(vp.loggerSettings.modelName, sizeof vp.loggerSettings.modelName, "Qr50");
    vp.loggerSettings.validMask = SETTING_LATITUDE | SETTING_LONGITUDE;
    vp.loggerSettings.latitude = 52.12345;
    vp.loggerSettings.longitude = -0.5;
    ASSERT_EQ(WriteInfoFile(&vp, path.c_str()), 1);
    const std::string text = itest::Slurp(path);
    // Both values must be written with a dot, a sign and five decimals, whatever the locale.
    EXPECT_NE(text.find(itest::Line("lat", "+52.12345") + itest::Line("lon", "-0.50000")), std::string::npos) << text;

    Vorn_protocol back(&log);
    back.kind = KIND_QR50;
    ASSERT_EQ(ReadInfoFile(&back, path.c_str()), 1);
    EXPECT_DOUBLE_EQ(back.loggerSettings.latitude, 52.12345);
    EXPECT_DOUBLE_EQ(back.loggerSettings.longitude, -0.5);
    EXPECT_EQ(back.savedMask, SETTING_LATITUDE | SETTING_LONGITUDE);
    // Puts the C locale back so that later tests in the same process format numbers as usual.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
