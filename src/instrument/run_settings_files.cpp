/*
 * Forwards each step of an update run to the store's functions with the settings path and the one
 * SettingsFileChoice built from the ask callback. Because that one record is shared, what capture
 * notes is what restore, finish and withdraw act on. The accessors read it back; only the finish's
 * notRemoved_ list is held here.
 */
#include "instrument/run_settings_files.h"

#include <utility>

#include "instrument/settings/file_choice.h"

RunSettingsFiles::RunSettingsFiles(std::string path, Ask ask)
    : path_(std::move(path)), choice_(std::make_unique<SettingsFileChoice>(std::move(ask))) {}

RunSettingsFiles::~RunSettingsFiles() = default;

StatusCode RunSettingsFiles::capture(Vorn_protocol* vp) { return VPSaveInfo(vp, path_.c_str(), choice_.get()); }

StatusCode RunSettingsFiles::restore(Vorn_protocol* vp, const char* newSerialNumber) {
    return VPRestoreInfo(vp, path_.c_str(), newSerialNumber, choice_.get());
}

StatusCode RunSettingsFiles::finish(const Vorn_protocol* vp) {
    // Cleared first so that a repeated finish reports only what its own removal left behind.
    notRemoved_.clear();
    return RemoveRestoredSettingsFiles(vp, path_.c_str(), *choice_, &notRemoved_);
}

StatusCode RunSettingsFiles::withdraw(const Vorn_protocol* vp) {
    return WithdrawCapturedSettings(vp, path_.c_str(), *choice_);
}

const std::vector<std::string>& RunSettingsFiles::keptSerials() const { return choice_->keptSerials; }
int RunSettingsFiles::declined() const { return choice_->declined; }
const std::vector<SettingsNotWrittenBack>& RunSettingsFiles::notWrittenBack() const { return choice_->notWrittenBack; }
const std::string& RunSettingsFiles::lockPath() const { return choice_->lockPath; }
int RunSettingsFiles::lockError() const { return choice_->lockError; }
const std::string& RunSettingsFiles::writeFailedPath() const { return choice_->writeFailedPath; }
int RunSettingsFiles::writeErrno() const { return choice_->writeErrno; }
// A nonzero fingerprint of what the capture wrote counts as a written file.
bool RunSettingsFiles::wroteFile() const { return choice_->wrotePrint != 0; }
