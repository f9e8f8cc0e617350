/*
 * For its lifetime, installs Tell as the settings lock-wait hook and keeps the previous hook for
 * the destructor to put back. Tell saves the status line and shows the waiting text. It then
 * restores the saved text and visibility.
 */
#include "app/lock_wait_status.h"

#include "app/update_texts.h"

LockWaitStatus::LockWaitStatus(MainView& view, Pump& pump)
    : view_(view), pump_(pump), previous_(SetSettingsLockWaitHook({&LockWaitStatus::Tell, this})) {}

LockWaitStatus::~LockWaitStatus() { SetSettingsLockWaitHook(previous_); }

void LockWaitStatus::Tell(void* context, bool waiting) {
    auto* self = static_cast<LockWaitStatus*>(context);
    MainView& view = self->view_;
    // A repeated report of the same state is ignored, so shown_ is not overwritten with the
    // waiting text.
    if (waiting == self->waiting_) return;
    self->waiting_ = waiting;
    if (waiting) {
        self->shown_ = view.LabelText(LabelId::Status);
        self->wasVisible_ = view.LabelVisible(LabelId::Status);
        view.SetLabel(LabelId::Status, kWaitingForFolderStatus);
        view.SetLabelVisible(LabelId::Status, true);
        view.Repaint();
        // One pass of the message queue lets the waiting text paint before the wait goes on.
        self->pump_.ProcessMessages();
        return;
    }
    // The lock may be held by now: painted, but no message dispatched.
    view.SetLabel(LabelId::Status, self->shown_);
    view.SetLabelVisible(LabelId::Status, self->wasVisible_);
    view.Repaint();
}
