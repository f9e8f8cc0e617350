// A headless window: controller, fakes and its own temporary home folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/main_controller.h"
#include "app_fakes.h"

class TempHome {
public:
    // mkdtemp turns the six X's in the local buffer into a unique suffix and creates that folder;
    // root_ keeps a copy of the finished path.
    TempHome() {
        char tmpl[] = "/tmp/vornapp-XXXXXX";
        root_ = mkdtemp(tmpl);
    }
    // The error_code overload of remove_all reports a failure through ec instead of throwing, so a
    // folder that cannot be removed does not throw out of the destructor.
    ~TempHome() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& Root() const { return root_; }
    std::string Config() const { return root_ + "/config"; }
    std::string Data() const { return root_ + "/data"; }
    std::string Program() const { return root_ + "/bin"; }
    std::string PrefsFile() const { return Config() + "/Velquor Devices, Inc/VornBSL.conf"; }
    std::string DataFolder() const { return Data() + "/Velquor/VornBSL"; }
    std::string LogFile() const { return DataFolder() + "/Ostrale 4 Firmware Updater.errors.txt"; }

    // The vendor folder is made first so the ofstream can open PrefsFile(); the temporary stream
    // writes the text unchanged in binary mode and closes at the end of the statement.
    void WritePrefs(const std::string& text) const {
        std::filesystem::create_directories(Config() + "/Velquor Devices, Inc");
        std::ofstream(PrefsFile(), std::ios::binary) << text;
    }

private:
    std::string root_;
};

// A file that cannot be opened gives "", since nothing is read from its unopened buffer.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// How often what stands in text (a log, a dialog's text).
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Each search restarts one character past the last match, so overlapping matches count:
    // Count("aaa", "aa") is 2.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The program started as /opt/vornbsl/vornbsl with args, its folders in home.
inline AppEnvironment EnvironmentIn(const TempHome& home, const std::vector<std::string>& args,
                                    const std::string& version) {
    AppEnvironment env;
    // args[0] is the program's own path, followed by the test's arguments in their order.
    env.args = {"/opt/vornbsl/vornbsl"};
    env.args.insert(env.args.end(), args.begin(), args.end());
    env.configHome = home.Config();
    env.dataHome = home.Data();
    env.programFolder = home.Program();
    env.versionText = version;
    return env;
}

class AppTest : public ::testing::Test {
protected:
    // Make builds the controller without showing it, for tests that act before FormShow; Start
    // adds FormShow. The close hook captures this, so it only runs while the fixture lives.
    void Make(std::vector<std::string> args = {}) {
        controller = std::make_unique<MainController>(state, view, dialogs, timers, pump, objects,
                                                      EnvironmentIn(home, args, version));
        view.onClose = [this] { controller->FormClose(); };
    }
    void Start(std::vector<std::string> args = {}) {
        Make(std::move(args));
        controller->FormShow();
    }
    // Fires a timer as the loop would: only when it is armed.
    void Fire(TimerId id) {
        // A failed ASSERT returns from Fire alone, so OnTimer is skipped for a disarmed timer.
        ASSERT_TRUE(timers.Enabled(id)) << "timer not armed";
        controller->OnTimer(id);
    }

    // Members are destroyed in reverse order, so the controller and fakes go before home removes
    // the folders they used.
    TempHome home;
    std::string version = "1.11.0.47";
    AppState state;
    FakeView view;
    ScriptedDialogs dialogs;
    FakeTimers timers;
    FakePump pump;
    FakeObjects objects;
    std::unique_ptr<MainController> controller;

    // gtest streams the message only when the check fails, so front() is read only when an
    // expected dialog is left over.
    void TearDown() override {
        EXPECT_TRUE(dialogs.expected.empty()) << "expected dialog not shown: " << dialogs.expected.front().title;
    }
};
