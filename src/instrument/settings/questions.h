// What the store asks the user about earlier settings files and what a
// run's end tells of them: the question and its answer, the kept settings
// not written back, and the files not removed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// An earlier settings file: the usual one, its ".prev" copy, or one kept
// aside beside them under a name that carries the serial number it holds.
enum class EarlierRole : uint8_t { Usual, Previous, Kept };

// A setting that a unit reports otherwise than its own kept file holds it.
// Values as text (the file's form); a record list by its counts (-1: not a
// list); a secret's values are never given.
struct SettingDifference {
    std::string key;
    std::string unit, file;
    int32_t unitCount = -1, fileCount = -1;
    bool secret = false;
    // A list: how many of its entries one side holds and the other does
    // not (the larger side's count), and the first of them by name (a
    // record's name, or a calibration entry's file key, "cal03").
    int32_t differing = 0;
    std::string firstDiffering{};
    bool operator==(const SettingDifference&) const = default;
};
struct EarlierSettingsFile {
    std::string path;
    EarlierRole role = EarlierRole::Usual;
    std::string serial;   // the serial number it holds; empty: none
    int64_t savedNs = 0;  // when it was written, ns since 1970
    int index = 1;        // which question of how many this is
    int count = 1;
    // A sensor's file: the address and type it holds (0: none), for it has
    // no serial number to be told apart by.
    char address = 0;
    uint8_t sensorType = 0;
    // Not empty: the file is the unit's own (its serial number), and these
    // are the values it holds otherwise than the unit reports them. Yes
    // writes every value of the file; No leaves the unit's and keeps it.
    std::vector<SettingDifference> differences{};
    // Besides Yes and No: Discard (the unit's own file, which then is set
    // aside for good), No to All (more questions follow; it ends them).
    bool offerDiscard = false;
    bool offerNoToAll = false;
};

// An answer to a question about an earlier file. Made from a bool too (Yes
// or No), for the callers that offer only those two.
struct EarlierAnswer {
    enum Kind : uint8_t { No, Yes, Discard, NoToAll };
    Kind kind = No;
    EarlierAnswer(bool yes = false) : kind(yes ? Yes : No) {}
    EarlierAnswer(Kind k) : kind(k) {}
};

// Kept settings a run did not write back to its unit, as the run's end
// tells them: whose they are (empty: no serial number), where the file lies
// now, and why: the unit's own file kept (No) or set aside for good
// (Discard) at the user's answer, or declined with every other file offered
// to a unit that cannot tell which is its own.
struct SettingsNotWrittenBack {
    enum Why : uint8_t { Kept, Discarded, Declined };
    std::string serial;
    std::string path;
    Why why = Kept;
    bool operator==(const SettingsNotWrittenBack&) const = default;
};

// A settings file a removal could not remove: its path (the lock file when
// the folder's lock was not had) and errno (EWOULDBLOCK: another window held
// the lock past the wait).
struct SettingsFileNotRemoved {
    std::string path;
    int error = 0;
    bool lock = false;
};
