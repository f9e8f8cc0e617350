// Headless stand-ins for the window: a view that records what the controller
// shows, dialogs scripted by title, timers fired by hand, a pump with a hook,
// and lower objects with a scripted port list and image status.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/main_view.h"
#include "serial/comm_port_enum.h"
#include "ui/ui_dialogs.h"

// Records every MainView call in plain fields that tests read back; the getters return what the
// setters last stored.
struct FakeView : MainView {
    std::string caption = "frmMain";
    std::string appTitle;
    std::map<LabelId, std::string> labels;
    std::map<LabelId, bool> labelVisible;
    std::vector<std::string> ports;
    int portIndex = -1;
    bool portListEnabled = true;
    // Only Start and Close have entries at first; other buttons are absent from the map until a
    // setter runs.
    std::map<ButtonId, bool> buttonEnabled{{ButtonId::Start, true}, {ButtonId::Close, true}};
    ButtonId defaultButton = ButtonId::Start;
    std::map<MenuId, bool> menuEnabled;
    std::map<MenuId, bool> menuVisible;
    std::map<MenuId, bool> menuChecked;
    std::map<MenuId, std::string> menuCaption;
    int progress = 0;
    bool serialVisible = false;
    std::string serialText;
    bool serialFocused = false;
    int closes = 0;
    std::function<void()> onClose;  // the window's close event (the controller's FormClose)

    // Every menu item starts enabled and visible, and the lines below turn off the listed
    // exceptions.
    FakeView() {
        for (int i = 0; i < static_cast<int>(MenuId::Count); ++i) {
            menuEnabled[MenuId(i)] = true;
            menuVisible[MenuId(i)] = true;
        }
        // As the window is designed.
        menuEnabled[MenuId::OpenFirmwareFile] = false;
        menuEnabled[MenuId::SensorHeading] = false;
        for (MenuId id :
             {MenuId::DumpFirmwareImage, MenuId::DontEraseData, MenuId::ReplaceSerialNumber, MenuId::SensorSeparator,
              MenuId::SensorHeading, MenuId::Sensor8RA, MenuId::Sensor8RB, MenuId::SensorQXRB, MenuId::SensorGorvantis})
            menuVisible[id] = false;
        labelVisible[LabelId::Status] = false;
        labelVisible[LabelId::NewSN] = false;
    }

    void SetCaption(const std::string& c) override { caption = c; }
    std::string Caption() const override { return caption; }
    void SetApplicationTitle(const std::string& t) override { appTitle = t; }
    void SetLabel(LabelId id, const std::string& t) override { labels[id] = t; }
    void SetLabelVisible(LabelId id, bool v) override { labelVisible[id] = v; }
    std::string LabelText(LabelId id) const override {
        const auto it = labels.find(id);
        return it == labels.end() ? std::string() : it->second;
    }
    bool LabelVisible(LabelId id) const override {
        const auto it = labelVisible.find(id);
        // A label that was never set counts as visible, which is why the constructor stores false
        // for Status and NewSN.
        return it == labelVisible.end() || it->second;
    }
    void ClearPorts() override {
        ports.clear();
        // Clearing also drops the choice, so portIndex reads -1 just as an empty drop-down list
        // does.
        portIndex = -1;
    }
    void AddPort(const std::string& t) override { ports.push_back(t); }
    // An index outside the list is stored as -1: with two ports, SetPortIndex(3) gives -1.
    void SetPortIndex(int i) override { portIndex = (i >= 0 && i < static_cast<int>(ports.size())) ? i : -1; }
    void SetPortListEnabled(bool e) override { portListEnabled = e; }
    void SetButtonEnabled(ButtonId id, bool e) override { buttonEnabled[id] = e; }
    void SetDefaultButton(ButtonId id) override { defaultButton = id; }
    void SetMenuEnabled(MenuId id, bool e) override { menuEnabled[id] = e; }
    void SetMenuVisible(MenuId id, bool v) override { menuVisible[id] = v; }
    void SetMenuChecked(MenuId id, bool c) override { menuChecked[id] = c; }
    void SetMenuCaption(MenuId id, const std::string& c) override { menuCaption[id] = c; }
    void SetProgress(int p) override { progress = p; }
    // Adds the delta without any range limit, so tests see the raw sum.
    void StepProgress(int d) override { progress += d; }
    void SetSerialEditVisible(bool v) override {
        serialVisible = v;
        // Hiding the edit drops its focus, and FocusSerialEdit succeeds only while the edit is
        // visible.
        if (!v) serialFocused = false;
    }
    void SetSerialEditText(const std::string& t) override { serialText = t; }
    std::string SerialEditText() const override { return serialText; }
    void FocusSerialEdit() override { serialFocused = serialVisible; }
    void CloseWindow() override {
        ++closes;
        // onClose runs synchronously inside the call, so the controller's close handling has
        // finished when CloseWindow returns.
        if (onClose) onClose();
    }
    void Repaint() override {}
};

struct ShownDialog {
    std::string text;
    std::string title;
    // ShowDialog stores flags as 0; MessageBox stores type as -1.
    int type;  // dialog type, or -1 for a message box
    uint32_t flags;
};

// Each expected dialog is named by its title; one that nobody expected fails
// the test. An expectation may run a hook while the dialog is "open".
struct ScriptedDialogs : Dialogs {
    struct Expect {
        std::string title;
        int answer;
        std::function<void()> whileOpen;
    };
    std::deque<Expect> expected;
    std::vector<ShownDialog> shown;
    std::vector<uint32_t> beeps;

    void ExpectDialog(const std::string& title, std::function<void()> whileOpen = {}) {
        // A plain dialog always answers ID_OK.
        expected.push_back({title, ID_OK, std::move(whileOpen)});
    }
    void ExpectBox(const std::string& title, int answer, std::function<void()> whileOpen = {}) {
        expected.push_back({title, answer, std::move(whileOpen)});
    }

    // The dialog goes into shown before the check, so an unexpected one is still recorded.
    // Expectations are used front first, in order. On a mismatch the test keeps running, the
    // expectation stays queued and MB_FAILED comes back.
    int Take(const std::string& text, const std::string& title, int type, uint32_t flags) {
        shown.push_back({text, title, type, flags});
        if (expected.empty() || expected.front().title != title) {
            ADD_FAILURE() << "unexpected dialog \"" << title << "\": " << text;
            return MB_FAILED;
        }
        // The entry is copied before pop_front, because it is still needed after it leaves the
        // queue.
        Expect e = expected.front();
        expected.pop_front();
        // whileOpen runs before the answer is returned, so whatever it triggers happens while the
        // caller is still inside the dialog call, as it would inside a modal loop.
        if (e.whileOpen) e.whileOpen();
        return e.answer;
    }
    void ShowDialog(const std::string& text, const std::string& title, uint8_t type) override {
        // ShowDialog records the beep of its type (DLG_ERROR gives BEEP_HAND); MessageBox records
        // no beep.
        beeps.push_back(DialogBeep(type));
        Take(text, title, type, 0);
    }
    int MessageBox(const std::string& text, const std::string& title, uint32_t flags) override {
        return Take(text, title, -1, flags);
    }
    void Beep(uint32_t sound) override { beeps.push_back(sound); }
};

struct FakeTimers : Timers {
    std::set<TimerId> on;
    // Each arming is appended, including re-arming a timer that is already on, while disabling
    // only removes it from on.
    std::vector<TimerId> armed;  // every arming, in order
    void SetEnabled(TimerId id, bool e) override {
        if (e) {
            on.insert(id);
            armed.push_back(id);
        } else {
            on.erase(id);
        }
    }
    bool Enabled(TimerId id) const override { return on.count(id) != 0; }
};

struct FakePump : Pump {
    int processed = 0;
    bool waitCursor = false;
    std::function<void()> hook;  // runs inside ProcessMessages, as a nested handler would
    void ProcessMessages() override {
        ++processed;
        if (hook) {
            // The hook is moved out and cleared before it runs, so it fires once; a nested
            // ProcessMessages inside it does not run it again, and a hook that it sets waits for
            // the next call.
            auto h = std::move(hook);
            hook = nullptr;
            h();
        }
    }
    void SetWaitCursor(bool busy) override { waitCursor = busy; }
};

struct Port {
    const char* name;
    const char* display;
};

struct Listing {
    std::vector<Port> rows;
    // With explicitResult false, ListPorts returns the number of rows it wrote.
    StatusCode result = 0;  // 0: as many as rows (the walk's count)
    bool explicitResult = false;
};

inline Listing Ports(std::vector<Port> rows) { return Listing{std::move(rows), 0, false}; }
inline Listing PortsWithResult(std::vector<Port> rows, StatusCode r) { return Listing{std::move(rows), r, true}; }

struct FakeObjects : AppObjects {
    StatusCode status = 0;
    std::string imageName = "OS4 2.02";
    uint32_t imageLength = 240166;
    // Each call reads the front listing and pops it only while more than one remains, so the last
    // listing repeats; with none queued, an empty listing gives a count of 0 and a return of 0.
    std::deque<Listing> listings;  // one per call; the last one repeats
    std::vector<char> probeFlags;
    std::vector<VornSerial*> forLogs;
    std::vector<VornLog*> logs;

    // Records the log it was given and returns no object, so callers get nullptr.
    Vorn_protocol* CreateInstrumentOps(VornLog* log) override {
        logs.push_back(log);
        return nullptr;
    }
    VornBSLHost* CreateLoaderHost(VornLog* log) override {
        logs.push_back(log);
        return nullptr;
    }
    StatusCode LoaderStatus() const override { return status; }
    std::string LoaderImageName() const override { return imageName; }
    uint32_t LoaderImageLength() const override { return imageLength; }
    StatusCode ListPorts(VornSerial* forLog, CommPortEntry* table, uint32_t* count, char probeAll) override {
        probeFlags.push_back(probeAll);
        forLogs.push_back(forLog);
        Listing l = listings.empty() ? Listing{} : listings.front();
        if (listings.size() > 1) listings.pop_front();
        // *count comes in as the table's capacity and goes out as the number of rows written: with
        // a capacity of 2 and three rows, n is 2 and the third row is dropped.
        const uint32_t cap = *count;
        uint32_t n = 0;
        for (const Port& p : l.rows) {
            if (n == cap) break;
            // snprintf cuts a long name to the field's size and always ends it with a terminator.
            std::snprintf(table[n].portName, sizeof table[n].portName, "%s", p.name);
            std::snprintf(table[n].displayName, sizeof table[n].displayName, "%s", p.display);
            ++n;
        }
        *count = n;
        return l.explicitResult ? l.result : static_cast<StatusCode>(n);
    }
};
