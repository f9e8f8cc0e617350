#include "loader/bsl_ticore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

enum class SectionClass { Data, Skip, Vectors };

// Classed by the address a section or a piece cut from a merged range
// starts at. The reset vector's high byte (0xFFFF) can only begin a vector
// section on an odd address.
SectionClass Classify(uint32_t address) {
    if (address >= kVectorBase && address <= 0xFFFF) return SectionClass::Vectors;
    if (address >= kLoaderWindowStart && address < kSkipEnd) return SectionClass::Skip;
    return SectionClass::Data;
}

uint64_t CountDigits(const char* p, const char* end) {
    uint64_t n = 0;
    for (; p < end; ++p) n += IsHexDigit(*p) ? 1 : 0;
    return n;
}

// Position just after the n-th digit of [p, end), or end.
const char* AdvanceDigits(const char* p, const char* end, uint64_t n) {
    while (p < end && n > 0) {
        if (IsHexDigit(*p)) --n;
        ++p;
    }
    return p;
}

const char kHex[] = "0123456789ABCDEF";

// Bytes a file gives: [first, first + count). Pad digits are not counted.
struct Span {
    uint32_t first;
    uint64_t count;
};

StatusCode Refuse(TIWalkResult* result, const char* reason) {
    result->reason = reason;
    return ERR_FIRMWARE_FILE;
}

// Refuses the text at the damaged character c, which the log names with its line.
StatusCode RefuseAt(TIWalkResult* result, const char* text, const char* c, TIDamage damage, const char* reason) {
    result->badLine = 1 + uint64_t(std::count(text, c, '\n'));
    result->badChar = static_cast<unsigned char>(*c);
    result->damage = damage;
    return Refuse(result, reason);
}

// White space a header line may hold after its address; its LF ends it.
bool HeaderBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One section's data from [data, end) at address: tools that merge
// contiguous ranges write code, the loader's window, the vectors and the
// flash above 0x10000 as one section, so it is cut where the address
// classes change. Every cut lies on an even address: a piece on an odd one
// would go to the flash a byte too low.
StatusCode WalkSection(uint32_t address, const char* data, const char* end, bool address20, HeldTextWriter* out,
                       uint32_t vectors[kVectorCount], TIWalkResult* result, std::vector<Span>* spans) {
    for (bool first = true;; first = false) {
        const uint64_t digits = CountDigits(data, end);
        const uint64_t bytes = (digits + 1) / 2;
        switch (Classify(address)) {
            case SectionClass::Vectors: {
                // Every vector would be shifted by a byte.
                if (address % 2 != 0) return Refuse(result, "vector section on an odd address");
                const uint32_t room = kVectorCount - (address - kVectorBase) / 2;
                result->sawVectors = true;
                if (digits <= uint64_t(room) * 4) {
                    if (digits % 4 != 0) return Refuse(result, "vector section ends inside a word");
                    spans->push_back({address, bytes});
                    if (address + bytes == kAddress16Limit) result->sawResetVector = true;
                    return ReadTIVectors(vectors, address, data, end);
                }
                const char* split = AdvanceDigits(data, end, uint64_t(room) * 4);
                StatusCode r = ReadTIVectors(vectors, address, data, split);
                if (r < 0) return Refuse(result, "bad vector section");
                spans->push_back({address, uint64_t(room) * 2});
                result->sawResetVector = true;
                address += room * 2;
                data = split;
                break;
            }
            case SectionClass::Skip: {
                // A section that starts in the window is left out whole; its
                // bytes still count, so a byte given twice is seen.
                if (first) {
                    spans->push_back({address, bytes});
                    return 1;
                }
                // Cut from a range below, at 0xFA00: it goes on at 0xFE00.
                const uint32_t room = kWindowResume - address;
                if (bytes <= room) {
                    spans->push_back({address, bytes});
                    return 1;
                }
                spans->push_back({address, room});
                data = AdvanceDigits(data, end, uint64_t(room) * 2);
                address = kWindowResume;
                break;
            }
            case SectionClass::Data: {
                const uint32_t space = address20 ? kAddress20Limit : kAddress16Limit;
                if (address >= space) return Refuse(result, "data beyond the kind's address range");
                uint32_t boundary = space;
                if (address < kLoaderWindowStart) {
                    boundary = kLoaderWindowStart;
                } else if (address < kVectorBase) {
                    boundary = kVectorBase;
                }
                // The last word's 'F' padding must stay inside the address space too;
                // a pad byte (0xFF, which programs nothing) may touch the next class.
                const uint64_t need = boundary == space ? (digits + 3) / 4 * 2 : bytes;
                if (uint64_t(address) + need <= boundary) {
                    result->dataDigits += digits;
                    spans->push_back({address, bytes});
                    return ConvertTISection(out, address, data, end);
                }
                if (boundary == space) return Refuse(result, "data beyond the kind's address range");
                const uint64_t take = uint64_t(boundary - address) * 2;
                const char* split = AdvanceDigits(data, end, take);
                result->dataDigits += take;
                spans->push_back({address, take / 2});
                StatusCode r = ConvertTISection(out, address, data, split);
                if (r < 0) return r;
                address = boundary;
                data = split;
                break;
            }
        }
    }
}

// Data given twice would be written twice without an erase between.
bool Overlaps(std::vector<Span>* spans) {
    std::sort(spans->begin(), spans->end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    for (size_t i = 1; i < spans->size(); ++i) {
        const Span& prev = (*spans)[i - 1];
        if (prev.first + prev.count > (*spans)[i].first) return true;
    }
    return false;
}

}  // namespace

void TIRefusalText(const TIWalkResult& result, char* out, size_t cap) {
    if (out == nullptr || cap == 0) return;
    const char* reason = result.reason != nullptr ? result.reason : "";
    if (result.badLine == 0) {
        std::snprintf(out, cap, "%s", reason);
        return;
    }
    const unsigned char c = result.badChar;
    // Only a printable character goes into the text as it is.
    char shown[8];
    if (c > 0x20 && c < 0x7F) {
        std::snprintf(shown, sizeof shown, "'%c'", char(c));
    } else {
        std::snprintf(shown, sizeof shown, "0x%02X", unsigned(c));
    }
    const char* rule = "data lines hold hexadecimal digits and white space only";
    if (result.damage == TIDamage::Header) {
        rule = "a header line holds \"@\", hexadecimal digits and then white space only";
    } else if (result.damage == TIDamage::Address) {
        rule = "addresses run up to 0xFFFFF";
    }
    std::snprintf(out, cap, "%s: character %s on line %llu (%s)", reason, shown,
                  static_cast<unsigned long long>(result.badLine), rule);
}

size_t HeldTextBound(const char* text, size_t len) {
    size_t sections = 0;
    for (size_t i = 0; i < len; ++i) sections += text[i] == '@' ? 1 : 0;
    // Each section yields at most three data pieces (below the loader's
    // window, between it and the vectors, above them) of a six-character
    // header and up to three padding digits; every other output digit is an
    // input one.
    return len + sections * 27 + 1;
}

StatusCode ConvertTISection(HeldTextWriter* out, uint32_t address, const char* data, const char* end) {
    if (out == nullptr || out->cursor == nullptr || out->limit - out->cursor < 7) return ERR_NO_MEMORY;
    if (address >= kAddress20Limit) return ERR_FIRMWARE_FILE;  // the header has room for five digits
    char* w = out->cursor;
    *w++ = '@';
    for (int shift = 16; shift >= 0; shift -= 4) *w++ = kHex[(address >> shift) & 0xF];
    char group[4];
    int have = 0;
    for (const char* p = data; p < end; ++p) {
        if (!IsHexDigit(*p)) continue;
        group[have++] = *p;
        if (have == 4) {
            if (out->limit - w < 5) return ERR_NO_MEMORY;
            *w++ = group[2];
            *w++ = group[3];
            *w++ = group[0];
            *w++ = group[1];
            have = 0;
        }
    }
    if (have > 0) {
        for (int i = have; i < 4; ++i) group[i] = 'F';
        if (out->limit - w < 5) return ERR_NO_MEMORY;
        *w++ = group[2];
        *w++ = group[3];
        *w++ = group[0];
        *w++ = group[1];
    }
    *w = '\0';
    out->cursor = w;
    return 1;
}

StatusCode ReadTIVectors(uint32_t vectors[kVectorCount], uint32_t address, const char* data, const char* end) {
    if (address < kVectorBase) return ERR_FIRMWARE_FILE;
    uint32_t index = (address - kVectorBase) / 2;
    uint32_t word = 0;
    int have = 0;
    for (const char* p = data; p < end; ++p) {
        if (!IsHexDigit(*p)) continue;
        word = (word << 4) | HexValue(*p);
        if (++have == 4) {
            if (index >= kVectorCount) return ERR_FIRMWARE_FILE;
            // d0 d1 d2 d3 is the low byte first: the word reads d2 d3 d0 d1.
            vectors[index++] = ((word & 0xFF) << 8) | (word >> 8);
            word = 0;
            have = 0;
        }
    }
    return have == 0 ? 1 : ERR_FIRMWARE_FILE;
}

StatusCode WalkTIText(const char* text, size_t len, bool address20, HeldTextWriter* out, uint32_t vectors[kVectorCount],
                      TIWalkResult* result) {
    const char* q = static_cast<const char*>(std::memchr(text, 'q', len));
    if (q == nullptr) return Refuse(result, "no closing q");
    std::vector<Span> spans;
    // Nothing after the first "q" belongs to the file's image.
    const char* at = static_cast<const char*>(std::memchr(text, '@', size_t(q - text)));
    while (at != nullptr) {
        const char* next = static_cast<const char*>(std::memchr(at + 1, '@', size_t(q - (at + 1))));
        const char* sectionEnd = next != nullptr ? next : q;

        // The header line: "@", the address, white space, LF. Reading the
        // address up to its first other character would take "@24Z0" as
        // 0x24 and flash the section to the wrong place. sectionEnd always
        // points at the next "@" or the "q", so it can be named too.
        const char* p = at + 1;
        uint32_t address = 0;
        for (; p < sectionEnd && IsHexDigit(*p); ++p) {
            address = (address << 4) | HexValue(*p);
            // Five digits is the loader's whole address space.
            if (address >= kAddress20Limit)
                return RefuseAt(result, text, p, TIDamage::Address, "section address beyond 0xFFFFF");
        }
        if (p == at + 1) return RefuseAt(result, text, p, TIDamage::Header, "damaged section header");
        while (p < sectionEnd && HeaderBlank(*p)) ++p;
        if (p == sectionEnd || *p != '\n') return RefuseAt(result, text, p, TIDamage::Header, "damaged section header");
        const char* lf = p;
        // Every section, a skipped one too: a damaged character anywhere
        // means the file is not the one its maker built.
        for (const char* c = lf + 1; c < sectionEnd; ++c) {
            if (!TIDataChar(*c)) return RefuseAt(result, text, c, TIDamage::Data, "damaged section data");
        }

        StatusCode r = WalkSection(address, lf + 1, sectionEnd, address20, out, vectors, result, &spans);
        if (r < 0) {
            if (r == ERR_FIRMWARE_FILE && result->reason[0] == '\0') result->reason = "bad section";
            return r;
        }
        at = next;
    }
    if (Overlaps(&spans)) return Refuse(result, "overlapping data (an address given twice)");
    if (!result->sawVectors) return Refuse(result, "no vector section");
    // The instrument could not start: its reset vector would stay 0xFFFF.
    if (!result->sawResetVector) return Refuse(result, "no reset vector at 0xFFFE");
    // Vectors alone would erase the instrument and then leave it empty.
    if (result->dataDigits == 0) return Refuse(result, "no data section");
    return 1;
}

void FirmwareNameFromPath(const char* path, char name[65]) {
    name[0] = '\0';
    if (path == nullptr) return;
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') base = p + 1;
    }
    size_t n = 0;
    while (n < 64 && base[n] != '\0') {
        name[n] = base[n];
        ++n;
    }
    name[n] = '\0';
    if (char* ext = std::strstr(name, ".txt")) *ext = '\0';
}

bool FirmwareKindPrefix(const char* name, char prefix[32]) {
    size_t n = 0;
    for (; name[n] != '\0' && name[n] != ' ' && name[n] != '-' && name[n] != '_'; ++n) {
        if (n >= 31) {
            prefix[0] = '\0';
            return false;
        }
        const char c = name[n];
        prefix[n] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    prefix[n] = '\0';
    return true;
}

int32_t FirmwareVersionFromName(const char* name) {
    const char* p = name;
    while (*p != '\0' && *p != ' ' && *p != '-') ++p;
    if (*p == '\0') return 0;
    int32_t version = 0;
    int taken = 0;
    for (++p; *p != '\0' && taken < 9; ++p) {
        if (*p >= '0' && *p <= '9') {
            version = version * 10 + (*p - '0');
            ++taken;
        }
    }
    return version;
}

void FirmwareNameDotted(char name[65]) {
    char* dash = std::strrchr(name, '-');
    if (dash == nullptr || dash == name) return;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (digit(dash[-1]) && digit(dash[1])) *dash = '.';
}
