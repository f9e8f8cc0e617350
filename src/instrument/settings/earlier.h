// The earlier settings files of one settings path as they are at one
// moment, each read into an object of its own: what the capture, the
// restore and the removal share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instrument/settings/compare.h"
#include "instrument/settings/keep.h"
#include "instrument/settings/questions.h"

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
    bool serialCut = false;     // its serial number is longer than the field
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
