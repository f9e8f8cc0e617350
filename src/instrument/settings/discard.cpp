// A settings file the user discarded stays in the data folder under a name
// that is never read as a settings file, so its bytes are not lost and it
// is never offered again.
#include <cerrno>
#include <string>

#include "instrument/settings/folder.h"
#include "instrument/settings/keep.h"

namespace {

// Enough for any number of discards of one unit a person makes.
constexpr int kDiscardNamesTried = 1000;

}  // namespace

std::string DiscardSettingsFile(const SettingsDir& dir, const char* path, const std::string& from,
                                const std::string& serial, int* err) {
    int dummy = 0;
    if (!err) err = &dummy;
    *err = 0;
    if (!path || !path[0]) {
        *err = EINVAL;
        return {};
    }
    for (int k = 1; k <= kDiscardNamesTried; ++k) {
        const std::string to = KeptSettingsFilePath(path, serial, k) + kDiscardedSuffix;
        int e = 0;
        if (MoveSettingsFile(dir, from, to, &e)) return to;
        if (e != EEXIST) {
            *err = e;
            return {};
        }
    }
    *err = EEXIST;
    return {};
}
