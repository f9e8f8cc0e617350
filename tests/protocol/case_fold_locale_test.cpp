// The window sets the C library's locale to the user's. Under tr_TR.UTF-8
// toupper('i') stays 'i', so every look-up that folds case must fold ASCII
// itself. scripts/install-deps generates the locale; without it the test
// fails rather than skip, so CI always runs it for real.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

#include "protocol/identification.h"
#include "protocol/kind_catalogue.h"
#include "protocol_fixture.h"
#include "serial/comm_port_enum.h"

namespace {

// Sets the Turkish locale for the scope: the system's, else one built here.
class TurkishLocale {
public:
    TurkishLocale() {
        if (std::setlocale(LC_ALL, "tr_TR.UTF-8")) {
            ok = true;
            return;
        }
        const std::string cmd = "localedef -i tr_TR -f UTF-8 '" + dir.file("tr") + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            setenv("LOCPATH", dir.file("").c_str(), 1);
            ok = std::setlocale(LC_ALL, "tr") != nullptr;
        }
    }
    ~TurkishLocale() {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    ptest::TempDir dir{"vorn-locale"};
    bool ok = false;
};

TEST(CaseFoldingLocale, LookUpsFoldAsciiUnderTurkish) {
    TurkishLocale tr;
    ASSERT_TRUE(tr.ok) << "tr_TR.UTF-8 is missing: run scripts/install-deps";
    // The fault this guards against must be live, or the test proves nothing.
    ASSERT_NE(std::toupper('i'), 'I') << "the locale should not fold 'i' to 'I'";

    const struct {
        const char* text;
        int kind;
    } kinds[] = {
        {"olite 1.18", KIND_OLITE}, {"krig 1.00", KIND_KRIG}, {"Krig 1.00", KIND_KRIG},
        {"vt6c 1.00", KIND_VT6C},   {"os4 2.02", KIND_OS4},   {"qr50 1.03", KIND_QR50},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.text);
        DeviceTypeRecord r;
        EXPECT_EQ(ParseVersionString(k.text, &r), 1);
        EXPECT_EQ(r.kind, k.kind);
        EXPECT_EQ(r.updatable, 1);
    }
    // Dotless and dotted capital I are not ASCII: no kind.
    DeviceTypeRecord r;
    EXPECT_EQ(ParseVersionString("KR\xC4\xB0G 1.00", &r), ERR_UNEXPECTED_REPLY);
    EXPECT_EQ(r.kind, KIND_UNKNOWN);

    EXPECT_EQ(ModelFromWord("qr5b"), MODEL_QR5B);
    EXPECT_EQ(ModelFromWord("solq5_cal"), MODEL_SOLQ5_CAL);
    EXPECT_EQ(ModelFromWord("kv"), MODEL_KV);
    VersionLine line;
    const char reply[] = "\rqr50 2.02\r>";
    EXPECT_EQ(ClassifyVerReply(reply, sizeof reply - 1, &line), VerReply::Identified);
    EXPECT_EQ(ModelFromWord(line.model), MODEL_QR50);

    uint32_t number = 0;
    EXPECT_TRUE(ParseCommPortName("ttyUSB7", &number));
    EXPECT_EQ(number, 7u);
}

}  // namespace
