// The earlier settings files of one settings path, read into objects of
// their own, and what decides whose they are: the serial number a file holds
// (read when it is needed, never noted from an earlier look), or its text
// where the unit has none. What the capture, the restore and the removal
// share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instrument/settings/file_choice.h"
#include "instrument/settings/keep.h"
#include "instrument/settings/store.h"

// How a file is known again where no serial number tells (a unit without
// one), wherever it lies by then: a fingerprint of its whole text.
uint64_t SettingsTextPrint(const std::string& text);

// One earlier copy, read into an object of its own.
struct EarlierCopy {
    std::unique_ptr<Vorn_protocol> vp;
    std::string text;  // the file as it is, for the ".prev" copy
    Holding holding;
    uint64_t print = 0;
    bool read = false;
    bool serialCut = false;  // its serial number is longer than the field
    StatusCode readStatus = 0;  // of reading the text: negative, it could not be read
    // The text was read but is no settings of this kind: the reader's code
    // (another kind's file, none of ours), or a NUL byte in it (nulHeld),
    // which no writer of ours leaves and past which nothing is read.
    StatusCode refusal = 0;
    bool nulHeld = false;
};

// who: the operation, for its log lines. path lies in the folder dir holds.
void ReadEarlier(const Vorn_protocol& live, const SettingsDir& dir, const std::string& path, EarlierCopy* copy,
                 const char* who);
void WipeCopy(EarlierCopy* copy);

// One earlier file where it lies, read.
struct Earlier {
    EarlierPath at;
    EarlierCopy copy;
    std::string serial;
    bool ours = false;  // this unit's: taken from, and replaced or removed as its own
    // This unit's, but it disagrees with the unit and the user kept it:
    // taken from only where the unit could not report a value at all, never
    // replaced or removed.
    bool keptOwn = false;
    bool moved = false;
    std::string keptAs;  // where a move aside put it
    // A regular file whose text could not be read (no permission, too
    // large): never replaced or removed.
    bool unreadable() const { return at.regular && copy.readStatus < 0; }
    // A regular file read that holds no settings of this kind: never
    // replaced or removed either.
    bool refused() const { return at.regular && copy.readStatus > 0 && !copy.read; }
    // Either: it is moved aside whole before anything is written at its name.
    bool unrecognised() const { return unreadable() || refused(); }
};

// Every earlier file of a settings path, as they are at one moment.
struct EarlierFiles {
    std::vector<Earlier> files;
    size_t unread = 0;  // kept files left out of the reading
    EarlierFiles() = default;
    EarlierFiles(const EarlierFiles&) = delete;
    EarlierFiles& operator=(const EarlierFiles&) = delete;
    ~EarlierFiles() { wipe(); }
    void wipe();
    Earlier* role(EarlierRole r);
    // Indices of the files read, newest first (the usual file before its
    // copy and the kept ones when written in the same instant).
    std::vector<size_t> newestFirst() const;
    // The first file read whose text has this fingerprint.
    Earlier* withPrint(uint64_t print);
};

// Reads what EarlierSettingsPaths lists for unit (its own kept files
// however many; of the others a bounded number, the log telling how many
// were left unread), in the folder dir holds.
void ReadAllEarlier(const Vorn_protocol& live, const SettingsDir& dir, const char* path, const std::string& unit,
                    const char* who, EarlierFiles* out);

// The mask of what settings read from a file hold: the instruments' own
// mask, the loggers' and the sensor's savedMask.
uint32_t HeldMaskOf(const Vorn_protocol& vp);
// The serial number that settings name their unit by (the loggers' serial
// setting, the instruments' INFO_SN); empty when they hold none.
std::string HeldSerial(const Vorn_protocol& vp, uint32_t held);
std::string SerialOf(const EarlierCopy& c);
// Who the live capture says the unit is: its serial number, or empty when
// it holds none or could not keep it whole (a cut serial number would be
// shared by every unit that agrees in its first characters).
std::string UnitSerial(const Vorn_protocol& vp, uint32_t captured);

// Whether earlier holds a value, within the kind's capture mask, that the
// live capture lacks: only then is there anything to ask about.
bool WouldTake(const Vorn_protocol& live, uint32_t captured, const Vorn_protocol& earlier, uint32_t kindMask);
// Takes into vp what the earlier copy holds and vp could not read (not what
// the unit reports empty), within the kind's capture mask; with over, every
// value the copy holds, over what vp holds (a file of the unit's from before
// an erase is worth more than what the unit says since). *captured: the
// mask to report.
void TakeFromEarlier(Vorn_protocol* vp, const Vorn_protocol& earlier, uint32_t kindMask, uint32_t* captured,
                     const char* who, bool over = false);
// What a unit's own files (newest first; for each setting the newest that
// holds it counts) hold otherwise than the live capture reports it, within
// the kind's capture mask. A setting the unit reports empty (an empty text
// or list) differs from a value a file holds; one whose query failed is no
// difference: it is taken without a question.
std::vector<SettingDifference> OwnDifferences(const Vorn_protocol& live, uint32_t captured,
                                              const std::vector<const Vorn_protocol*>& newestFirst, uint32_t kindMask);
// The differences as one log text: key, the unit's and the file's values (a
// secret by its name alone, a list by its counts), "; "-separated.
std::string DifferencesLogText(const std::vector<SettingDifference>& differences);
// Moves a file that is not this unit's out of the way of the unit's own
// files, under the serial number it holds, within the folder dir holds.
// False when it could not be moved (it is then left as it is).
bool KeepAside(const Vorn_protocol& vp, const SettingsDir& dir, const char* path, Earlier* e, const std::string& unit,
               SettingsFileChoice* choice);
