// Writes the repository's stand-in for the digital sensor's firmware (the
// real image is build data we do not carry): a TI-TXT file whose sections lie
// inside the sensor's flash (0x8000-0xF9FF, 16-bit addresses), with vectors.
// The build then turns it into the built-in image with vorn_imagegen.
//
//   c++ -std=c++20 -o /tmp/vorn_sensor_standin tools/vorn_sensor_standin.cpp
//   /tmp/vorn_sensor_standin "firmware/8RA 2-50.txt"
#include <cstdint>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorn_sensor_standin OUT.txt\n");
        return 1;
    }
    struct Section {
        uint32_t address;
        uint32_t words;
    };
    // Code from the start of flash, ending inside a 256-byte block, and a
    // small table near the top of the sensor's range.
    const Section sections[] = {{0x8000, 5600}, {0xF000, 40}};
    uint32_t state = 0x38524132u;  // fixed seed: the file never changes
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::string out;
    char line[8];
    for (const Section& s : sections) {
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
        const uint32_t word = i == 15 ? 0x8000 : 0x8000 + 0x20 * (i + 1);  // reset vector last
        std::snprintf(line, sizeof line, "%02X %02X", unsigned(word & 0xFF), unsigned(word >> 8));
        out += line;
        out += (i % 8 == 7) ? '\n' : ' ';
    }
    out += "q\n";
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "vorn_sensor_standin: cannot write %s\n", argv[1]);
        return 1;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = std::fclose(f) == 0 && ok;
    return ok ? 0 : 1;
}
