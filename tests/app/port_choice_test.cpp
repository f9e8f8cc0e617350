// The port list: listing again when it drops down, the user's choice, and
// which port is shown, opened and named.
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace {

const Port kA{"ttyUSB0", "ttyUSB0 Velquor ZTA"};
const Port kB{"ttyUSB1", "ttyUSB1 USB Serial Port"};
const Port kC{"ttyACM0", "ttyACM0 Communications Port"};

struct DropCase {
    const char* what;
    Listing first;
    int choose;  // entry chosen by the user after start-up, -1 none
    Listing again;
    std::vector<std::string> items;
    int shown;
    const char* commPort;
    int selected;
    bool start;
};

class DropDownTable : public AppTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropDownTable, ListsAgainAndShowsTheChosenPort) {
    const DropCase& c = GetParam();
    objects.listings = {c.first, c.again};
    Start();
    if (c.choose >= 0) controller->cbCommPortChange(c.choose);
    controller->cbCommPortDropDown();
    EXPECT_EQ(view.ports, c.items);
    EXPECT_EQ(view.portIndex, c.shown);
    EXPECT_EQ(state.CommPort, c.commPort);
    EXPECT_EQ(state.SelectedPortIndex, c.selected);
    EXPECT_EQ(view.buttonEnabled[ButtonId::Start], c.start);
    // What is shown is what an update opens and names.
    if (c.shown >= 0) {
        EXPECT_STREQ(state.PortTable[state.SelectedPortIndex].portName, c.commPort);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropDownTable,
    ::testing::Values(
        DropCase{"same_list", Ports({kA, kB}), 1, Ports({kA, kB}), {kA.display, kB.display}, 1, "ttyUSB1", 1, true},
        // A new adapter listed before the chosen one: the chosen port stays shown.
        DropCase{"chosen_port_moved",
                 Ports({kA, kB}),
                 1,
                 Ports({kC, kA, kB}),
                 {kC.display, kA.display, kB.display},
                 2,
                 "ttyUSB1",
                 2,
                 true},
        DropCase{"chosen_port_moved_up", Ports({kA, kB}), 1, Ports({kB}), {kB.display}, 0, "ttyUSB1", 0, true},
        // The chosen port is gone and the list is shorter: row 0, and CommPort follows it.
        DropCase{"gone_list_shorter", Ports({kA, kB}), 1, Ports({kC}), {kC.display}, 0, "ttyACM0", 0, true},
        // Gone, list long enough: row SelectedPortIndex.
        DropCase{"gone_same_row", Ports({kA, kB}), 1, Ports({kA, kC}), {kA.display, kC.display}, 1, "ttyACM0", 1, true},
        DropCase{"all_gone", Ports({kA, kB}), 1, Ports({}), {"No Comm Ports Found"}, -1, "", 1, false},
        DropCase{
            "result_one_no_rows", Ports({kA}), -1, PortsWithResult({}, 1), {"No Comm Ports Found"}, -1, "", 0, false},
        // An adapter plugged in after a start without ports.
        DropCase{"plugged_in_later", Ports({}), -1, Ports({kC}), {kC.display}, 0, "ttyACM0", 0, true}),
    [](const ::testing::TestParamInfo<DropCase>& param) { return std::string(param.param.what); });

TEST_F(AppTest, ChoiceTakesTheRowAndEnablesStart) {
    objects.listings = {Ports({}), Ports({kA, kB})};
    Start();
    EXPECT_FALSE(view.buttonEnabled[ButtonId::Start]);
    controller->cbCommPortDropDown();
    controller->cbCommPortChange(1);
    EXPECT_EQ(state.SelectedPortIndex, 1);
    EXPECT_EQ(state.CommPort, "ttyUSB1");
    EXPECT_TRUE(view.buttonEnabled[ButtonId::Start]);
}

TEST_F(AppTest, ChoosingNoCommPortsFoundLeavesStartDisabled) {
    objects.listings = {Ports({kA}), Ports({})};
    Start();
    ASSERT_TRUE(view.buttonEnabled[ButtonId::Start]);
    controller->cbCommPortDropDown();
    controller->cbCommPortChange(0);  // the only entry: "No Comm Ports Found"
    EXPECT_EQ(state.CommPort, "");
    EXPECT_EQ(state.SelectedPortIndex, 0);
    EXPECT_FALSE(view.buttonEnabled[ButtonId::Start]);
}

TEST_F(AppTest, ChoiceOutsideTheTableIsIgnored) {
    objects.listings = {Ports({kA})};
    Start();
    controller->cbCommPortChange(-1);
    controller->cbCommPortChange(16);
    EXPECT_EQ(state.CommPort, "ttyUSB0");
    EXPECT_EQ(state.SelectedPortIndex, 0);
}

TEST_F(AppTest, DropDownWhileARunIsArmedKeepsStartOff) {
    objects.listings = {Ports({kA})};
    Start();
    controller->btnStartClick();
    controller->cbCommPortDropDown();
    EXPECT_FALSE(view.buttonEnabled[ButtonId::Start]);
}

TEST_F(AppTest, ForceFindAllCommPortsProbesAtTheNextListing) {
    objects.listings = {Ports({kA})};
    Start();
    controller->ForceFindAllCommPorts1Click();
    EXPECT_EQ(state.FindAllComms, 1);
    EXPECT_TRUE(view.menuChecked[MenuId::ForceFindAllCommPorts]);
    controller->cbCommPortDropDown();
    controller->ForceFindAllCommPorts1Click();
    controller->cbCommPortDropDown();
    EXPECT_EQ(objects.probeFlags, (std::vector<char>{0, 1, 0}));
    EXPECT_EQ(state.FindAllComms, 0);
}

}  // namespace
