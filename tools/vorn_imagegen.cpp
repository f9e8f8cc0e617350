// Build-time generator: turns a TI-TXT firmware file into the C++ source of
// the built-in image (held text, vectors, name) with the length and the
// character sum that the loader host's damage test expects.
//
//   vorn_imagegen image --input FILE --output OUT.cpp --kind N --address20 0|1
//                       [--name NAME] [--version N] [--stand-in]
//
// The name and the version come from the file's name ("OS4 2-05.txt" gives
// "OS4 2.05" and 205); --name and --version override them.
//   vorn_imagegen stand-in OUT.txt         (writes the repository's "OS4 2-02.txt")
//   vorn_imagegen sensor-stand-in OUT.txt  (writes the repository's "8RA 2-50.txt")
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loader/bsl_image_check.h"
#include "loader/bsl_ticore.h"

namespace {

int Fail(const char* what, const char* detail) {
    std::fprintf(stderr, "vorn_imagegen: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    return 1;
}

bool ReadFile(const char* path, std::string* out) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteFile(const char* path, const std::string& text) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

struct StandInSection {
    uint32_t address;
    uint32_t words;
};

// A stand-in image in TI-TXT: the sections filled from a fixed pseudo-random
// sequence (so the file never changes), then the vectors, the reset vector
// at `reset` and the others `step` bytes apart after it.
template <size_t N>
std::string StandInText(const StandInSection (&sections)[N], uint32_t seed, uint32_t reset, uint32_t step) {
    uint32_t state = seed;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::string out;
    char line[16];
    for (const StandInSection& s : sections) {
        std::snprintf(line, sizeof line, "@%04X\n", unsigned(s.address));
        out += line;
        for (uint32_t i = 0; i < s.words * 2; ++i) {
            std::snprintf(line, sizeof line, "%02X", unsigned(next() >> 24));
            out += line;
            out += (i % 16 == 15 || i + 1 == s.words * 2) ? '\n' : ' ';
        }
    }
    out += "@FFE0\n";
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t word = i == 15 ? reset : reset + step * (i + 1);  // reset vector last
        std::snprintf(line, sizeof line, "%02X %02X", unsigned(word & 0xFF), unsigned(word >> 8));
        out += line;
        out += (i % 8 == 7) ? '\n' : ' ';
    }
    out += "q\n";
    return out;
}

// The stand-in has the layout of the real "OS4 2.02": code at 0x02400 up to
// just below the loader's window, one word at 0x0FE00, the upper flash from
// 0x10000, and the vectors.
int MakeStandIn(const char* outPath) {
    const StandInSection sections[] = {{0x02400, 27350}, {0x10000, 32686}, {0x0FE00, 1}};
    if (!WriteFile(outPath, StandInText(sections, 0x4F533402u, 0x2400, 0x40))) return Fail("cannot write", outPath);
    return 0;
}

// The digital sensor's stand-in ("8RA 2-50.txt"): inside the sensor's flash
// (0x8000-0xF9FF, 16-bit addresses), code from the start of flash ending
// inside a 256-byte block, and a small table near the top of the range.
int MakeSensorStandIn(const char* outPath) {
    const StandInSection sections[] = {{0x8000, 5600}, {0xF000, 40}};
    if (!WriteFile(outPath, StandInText(sections, 0x38524132u, 0x8000, 0x20))) return Fail("cannot write", outPath);
    return 0;
}

int MakeImageSource(const char* input, const char* output, int kind, bool address20, const char* nameArg,
                    int32_t versionArg, bool standIn) {
    std::string text;
    if (!ReadFile(input, &text)) return Fail("cannot read", input);
    text.resize(std::strlen(text.c_str()));
    if (text.empty() || text[0] != '@' || text.find('q') == std::string::npos) {
        return Fail("not a TI-TXT file", input);
    }
    std::vector<char> held(HeldTextBound(text.data(), text.size()));
    HeldTextWriter writer{held.data(), held.data() + held.size()};
    uint32_t vectors[kVectorCount];
    for (uint32_t& v : vectors) v = 0xFFFF;
    TIWalkResult walk;
    if (WalkTIText(text.data(), text.size(), address20, &writer, vectors, &walk) < 0) {
        char why[192];
        TIRefusalText(walk, why, sizeof why);
        return Fail(why[0] != '\0' ? why : "the file does not convert", input);
    }
    // The reader takes any reset vector; a built-in image that could not
    // start the instrument would leave every unit it updates dead.
    const size_t length = size_t(writer.cursor - held.data());
    if (const ResetVectorFault fault = HeldImageResetFault(held.data(), length, vectors);
        fault != ResetVectorFault::None) {
        return Fail(ResetVectorFaultText(fault), input);
    }

    char name[65];
    FirmwareNameFromPath(input, name);
    int32_t version = FirmwareVersionFromName(name);
    FirmwareNameDotted(name);
    if (nameArg != nullptr) std::snprintf(name, sizeof name, "%s", nameArg);
    if (versionArg >= 0) version = versionArg;
    if (std::strlen(name) == 0 || std::strlen(name) > 11) {
        return Fail("the image name must have 1 to 11 characters (use --name)", name);
    }
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < ' ' || *p > '~' || *p == '"' || *p == '\\') return Fail("unusable character in the image name", name);
    }

    int64_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = held[i];
        if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');  // the built-in image is upper case
        held[i] = c;
        sum += static_cast<signed char>(c);
    }

    std::string src;
    char buf[160];
    src += "// Generated by vorn_imagegen from ";
    for (const char* p = std::strrchr(input, '/') ? std::strrchr(input, '/') + 1 : input; *p != '\0'; ++p) {
        src += (*p >= ' ' && *p <= '~') ? *p : '?';
    }
    src += "; do not edit.\n#include \"loader/bsl_image.h\"\n\nnamespace {\nconst char kText[] =\n";
    for (size_t i = 0; i < length; i += 96) {
        src += "    \"";
        src.append(held.data() + i, std::min<size_t>(96, length - i));
        src += "\"\n";
    }
    if (length == 0) src += "    \"\"\n";
    src += ";\n}  // namespace\n\nextern const BuiltInImage kBuiltInImage = {\n    \"";
    src += name;
    src += "\",\n    {";
    for (uint32_t i = 0; i < kVectorCount; ++i) {
        std::snprintf(buf, sizeof buf, "%s0x%04X", i ? ", " : "", vectors[i]);
        src += buf;
    }
    src += "},\n    kText,\n};\n\n";
    std::snprintf(buf, sizeof buf, "extern const BuiltInImageFacts kBuiltInImageFacts = {%zu, %lld, %d, %d, %d};\n",
                  length, static_cast<long long>(sum), kind, int(version), standIn ? 1 : 0);
    src += buf;
    if (!WriteFile(output, src)) return Fail("cannot write", output);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "stand-in") == 0) return MakeStandIn(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "sensor-stand-in") == 0) return MakeSensorStandIn(argv[2]);
    if (argc < 2 || std::strcmp(argv[1], "image") != 0) {
        return Fail(
            "usage: vorn_imagegen image --input F --output O --kind N --address20 0|1 "
            "[--name N] [--version N] [--stand-in] | vorn_imagegen stand-in|sensor-stand-in OUT.txt",
            nullptr);
    }
    const char* input = nullptr;
    const char* output = nullptr;
    const char* name = nullptr;
    long version = -1;
    int kind = -1;
    int address20 = -1;
    bool standIn = false;
    for (int i = 2; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (std::strcmp(argv[i], "--input") == 0 && more) {
            input = argv[++i];
        } else if (std::strcmp(argv[i], "--output") == 0 && more) {
            output = argv[++i];
        } else if (std::strcmp(argv[i], "--name") == 0 && more) {
            name = argv[++i];
        } else if (std::strcmp(argv[i], "--version") == 0 && more) {
            char* end = nullptr;
            version = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || version < 0 || version > 999999999) {
                return Fail("--version takes a number from 0 to 999999999", argv[i]);
            }
        } else if (std::strcmp(argv[i], "--kind") == 0 && more) {
            kind = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--address20") == 0 && more) {
            address20 = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--stand-in") == 0) {
            standIn = true;
        } else {
            return Fail("unknown argument", argv[i]);
        }
    }
    if (input == nullptr || output == nullptr || kind < 0 || kind > 255 || (address20 != 0 && address20 != 1)) {
        return Fail("--input, --output, --kind (0-255) and --address20 (0 or 1) are required", nullptr);
    }
    return MakeImageSource(input, output, kind, address20 == 1, name, int32_t(version), standIn);
}
