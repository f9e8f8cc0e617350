// vornbsl: the firmware updater's window.
#include <cstdio>
#include <exception>

#include "app/app_paths.h"
#include "app/app_texts.h"
#include "app/firmware_files.h"
#include "app/main_controller.h"
#include "app/qt_main_window.h"
#include "app/real_objects.h"
#include "app/update_run.h"
#include "ui/ui_application.h"
#include "ui/ui_pump.h"

int main(int argc, char** argv) {
    UiApplication app(argc, argv);
    try {
        app.SetTitle("VornBSL");
        UiInstallMessagePump();

        AppEnvironment env;
        // The whole argument list is kept, program path included, because ParseCommandLine skips
        // its first entry.
        for (int i = 0; i < argc; ++i) env.args.emplace_back(argv[i]);
        const UserFolders folders = UserFoldersFromEnvironment();
        env.configHome = folders.configHome;
        env.dataHome = folders.dataHome;
        env.programFolder = FolderOf(UiProgramPath());
        env.versionText = ProgramVersionText();

        AppState state;
        RealAppObjects objects;
        QtMainWindow window;
        // The window serves four roles: view, dialogs, timers and message pump.
        MainController controller(state, window, window, window, window, objects, env);
        UpdateRunControl run(state, window, window, window, controller);
        FirmwareFiles files(state, window, window, window, controller);
        // The run control and the file commands are made after the controller because each takes
        // it, and only then are they handed to the controller.
        controller.SetUpdateRun(&run);
        controller.SetFirmwareFileCommands(&files);
        // The window is attached before Show, so its handlers reach the controller from the first
        // event.
        window.Attach(&controller);
        window.Show();
        app.Run();
        // The window outlives the controller, because locals are destroyed in reverse order, so
        // detaching here stops late events from reaching a destroyed controller.
        window.Attach(nullptr);
        UiRemoveMessagePump();
    } catch (const std::exception& e) {
        app.ShowException(e.what());
    } catch (...) {
        app.ShowException("Unknown exception");
    }
    // The program returns 0 even after an exception has been shown.
    return 0;
}
