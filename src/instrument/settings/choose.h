// Whose earlier files a capture or a restore takes, and the questions that
// decide it where the files cannot tell. Each question is asked with the
// folder unlocked (it waits on the user); what was chosen is found again by
// its text once the folder is locked again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/settings/earlier.h"
#include "instrument/settings/file_choice.h"
#include "instrument/settings/lock.h"

// Asks about the candidates (indices into all), newest first, "which of how
// many": one question for every file of a serial number, or with eachFile
// one for each file. From the second question on, No to All declines the
// rest. The fingerprint of the file taken, or 0 for none; choice is told the
// files declined. Wipes the texts read before the first question.
uint64_t AskAboutEarlier(EarlierFiles& all, const std::vector<size_t>& candidates, SettingsFileChoice* choice,
                         bool eachFile = false);
// The file of that fingerprint in all, read anew; nullptr (and a log line)
// when it changed or went in the meantime, or print is 0.
Earlier* ChosenAgain(const Vorn_protocol& vp, EarlierFiles& all, uint64_t print, const char* who);
// The usual file's ".prev" belongs with it when both name the same unit (or
// neither names one).
void PreviousWithUsual(EarlierFiles& all);
// Notes a file of the unit's by its fingerprint (choice may be NULL).
void NoteOwn(SettingsFileChoice* choice, uint64_t print);

// The files a capture takes from, with the folder locked: the unit's own by
// its serial number; for a unit without one, the file the user chose among
// those that hold what the capture lacks. May unlock the folder for the
// questions and lock it again (*all is then read anew). The unit's serial
// number afterwards (a chosen file's, for a unit without one); *over:
// whether the values of its files go over the capture's.
std::string ChooseOwn(Vorn_protocol* vp, const char* path, uint32_t mask, uint32_t captured, SettingsFolderLock* lock,
                      EarlierFiles* all, SettingsFileChoice* choice, bool* over);
