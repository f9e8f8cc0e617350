/*
 * Joins the platform's message-pump hook to Qt's event loop. Pump forwards to UiWaitAndDispatch,
 * which blocks until an event arrives or its single-shot timer fires, then dispatches whatever is
 * pending.
 */
#include "ui/ui_pump.h"

#include <QCoreApplication>
#include <QTimer>

#include "platform/clock.h"

void UiWaitAndDispatch(uint32_t maxWaitMs) {
    if (!QCoreApplication::instance()) {
        plat::SleepMs(maxWaitMs);
        return;
    }
    // The timer only ends the wait when no input comes first.
    QTimer wake;
    wake.setSingleShot(true);
    // QTimer takes an int, so intervals above 0x7FFFFFFF are capped there.
    wake.start(static_cast<int>(maxWaitMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : maxWaitMs));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // A second pass, which does not wait, dispatches the events posted by the first.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

static void Pump(void* /*context*/, uint32_t maxWaitMs) { UiWaitAndDispatch(maxWaitMs); }

bool UiInstallMessagePump() {
    if (!QCoreApplication::instance()) return false;
    plat::SetMessagePump(plat::MessagePump{&Pump, nullptr});
    return true;
}

void UiRemoveMessagePump() { plat::SetMessagePump(plat::MessagePump{}); }
