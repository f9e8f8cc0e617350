// The preferences file on arbitrary bytes: read, the window's three values
// written back, read again. The values read back are the ones written, the
// file stays its owner's alone, and every line that is not one of the three
// comes back as it was, in its place.
//
// Input: one byte of flags (the two booleans, the port name's length), the
// port name, then the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/preferences.h"

namespace {

void Check(bool ok, unsigned line = __builtin_LINE()) {
    if (ok) return;
    std::fprintf(stderr, "preferences_fuzz: check failed at line %u\n", line);
    std::abort();
}

std::string Folder() {
    static std::string folder = [] {
        char templ[] = "/tmp/vorn-prefs-fuzz-XXXXXX";
        const char* made = mkdtemp(templ);
        if (made == nullptr) std::abort();
        return std::string(made);
    }();
    return folder;
}

const char* const kWritten[] = {"FindAllComms", "VerboseLog", "CommPort"};

// The file's lines as the store splits them, without those that set one of
// the three written keys.
std::vector<std::string> OtherLines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\r') bare.pop_back();
        bool written = false;
        for (const char* key : kWritten) {
            const std::string prefix = std::string(key) + "=";
            if (bare.size() <= PreferenceStore::kMaxLine && bare.compare(0, prefix.size(), prefix) == 0) written = true;
        }
        if (!written) out.push_back(line);
    }
    return out;
}

std::string Slurp(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16 * 1024) return 0;
    const uint8_t flags = data[0];
    size_t nameLen = (flags >> 2) % 40;
    if (nameLen > size - 1) nameLen = size - 1;
    const std::string port(reinterpret_cast<const char*>(data + 1), nameLen);
    const std::string file(reinterpret_cast<const char*>(data + 1 + nameLen), size - 1 - nameLen);
    const std::string path = Folder() + "/VornBSL.conf";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    } else {
        return 0;
    }

    const Preferences before = LoadPreferences(path);
    if (before.commPort) Check(before.commPort->find('\n') == std::string::npos);
    const bool findAll = (flags & 1) != 0;
    const bool verbose = (flags & 2) != 0;
    Check(SavePreferences(path, findAll, verbose, port));

    const PreferenceStore after(path);
    Check(after.ReadBool("FindAllComms") == findAll);
    Check(after.ReadBool("VerboseLog") == verbose);
    std::string oneLine;
    for (char c : port)
        if (c != '\n' && c != '\r') oneLine += c;
    Check(after.ReadString("CommPort") == oneLine);
    // The access code and the guard word are read, never written.
    const Preferences again = LoadPreferences(path);
    Check(again.accessCode == before.accessCode && again.loaderGuardWord == before.loaderGuardWord);

    struct stat st {};
    Check(::stat(path.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600);
    Check(OtherLines(Slurp(path)) == OtherLines(file));
    std::remove(path.c_str());
    return 0;
}
