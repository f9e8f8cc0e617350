// The "Earlier Settings" question as the user reads and answers it: every
// difference reads as one, and each button gives the answer it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/update_texts.h"
#include "app/update_workflow.h"
#include "instrument/settings/questions.h"
#include "ui/ui_dialogs.h"

namespace {

// Values that differ never read alike, however long they are and wherever
// they part.
TEST(EarlierQuestion, DifferentValuesNeverReadAlike) {
    const std::string adc = "120 121 122 123 124 / 60 61 62 63 ";
    const struct {
        std::string unit, file;
    } cases[] = {
        {adc + "70", adc + "64"},                            // part past the shown length
        {std::string(40, 'W'), std::string(40, 'W') + "X"},  // one is the other's start
        {std::string(40, 'W') + "X", std::string(40, 'W')},
        {"A" + std::string(40, 'W'), "B" + std::string(40, 'W')},  // part at once
        {std::string(30, 'W'), "short"},
        {"", std::string(30, 'W')},  // reported empty
    };
    for (const auto& c : cases) {
        const auto [unit, file] = ShownValues(c.unit, c.file);
        EXPECT_NE(unit, file) << c.unit << " / " << c.file;
        EXPECT_LE(unit.size(), 24u + 8u) << "cut to a line's worth";
    }
    EXPECT_EQ(ShownValues("8888", "7001"), (std::pair<std::string, std::string>{"\"8888\"", "\"7001\""}))
        << "short values whole";
    EXPECT_EQ(ShownValues(adc + "70", adc + "64"),
              (std::pair<std::string, std::string>{"\"...60 61 62 63 70\"", "\"...60 61 62 63 64\""}))
        << "both from the same place, before where they part";
}

// Lists of one count name how many of their entries differ and the first.
TEST(EarlierQuestion, ListsOfOneCountNameWhatDiffers) {
    const std::string one = OwnSettingsText("VornBSL", "Ostrale 4", "S-1", "2026-12-16 03:20",
                                            {{"user", "", "", 3, 3, false, 1, "Pump 2"}});
    EXPECT_NE(one.find("\nuser: now 3 records, kept 3 records, 1 differs: \"Pump 2\"\n"), std::string::npos) << one;
    const std::string two =
        OwnSettingsText("VornBSL", "Ostrale 4", "S-1", "2026-12-16 03:20", {{"cal", "", "", 4, 4, false, 2, "cal01"}});
    EXPECT_NE(two.find("\ncal: now 4 entries, kept 4 entries, 2 differ, the first cal01\n"), std::string::npos) << two;
    const std::string counts =
        OwnSettingsText("VornBSL", "Ostrale 4", "S-1", "2026-12-16 03:20", {{"eqn", "", "", 0, 3}});
    EXPECT_NE(counts.find("\neqn: now 0 records, kept 3 records\n"), std::string::npos) << counts;
}

// Each question offers what its file allows; each button answers as named,
// and one the question did not offer (or no box at all) is No.
TEST(EarlierQuestion, EachButtonAnswersAsItsName) {
    EarlierSettingsFile own;
    own.differences = {{"config", "1", "2"}};
    own.offerDiscard = true;
    EarlierSettingsFile many;
    many.offerNoToAll = true;
    const EarlierSettingsFile plain;
    EXPECT_EQ(EarlierQuestionFlags(own), MB_YESNODISCARD_EXCLAMATION | MB_DEFBUTTON2);
    EXPECT_EQ(EarlierQuestionFlags(many), MB_YESNONOTOALL_EXCLAMATION | MB_DEFBUTTON2);
    EXPECT_EQ(EarlierQuestionFlags(plain), MB_YESNO_EXCLAMATION | MB_DEFBUTTON2);
    const struct {
        const EarlierSettingsFile& file;
        int button;
        EarlierAnswer::Kind answer;
    } cases[] = {
        {own, ID_YES, EarlierAnswer::Yes},         {own, ID_NO, EarlierAnswer::No},
        {own, ID_DISCARD, EarlierAnswer::Discard}, {own, ID_NOTOALL, EarlierAnswer::No},
        {own, MB_FAILED, EarlierAnswer::No},       {many, ID_NOTOALL, EarlierAnswer::NoToAll},
        {many, ID_DISCARD, EarlierAnswer::No},     {many, ID_YES, EarlierAnswer::Yes},
        {plain, ID_NOTOALL, EarlierAnswer::No},    {plain, ID_CANCEL, EarlierAnswer::No},
    };
    for (const auto& c : cases) EXPECT_EQ(EarlierAnswerOf(c.button, c.file).kind, c.answer) << c.button;
}

}  // namespace
