// The TI-TXT reader on arbitrary text: the output is sized from the input
// and must never be overrun; what loads is well-formed held text, and a
// text whose data lines hold anything but hexadecimal digits and white
// space, or whose header lines are anything but "@", an address up to
// 0xFFFFF and white space, never loads. The check of the reset vector, apart from the reader,
// reads within its text on any input and answers as the rule says on what
// loads.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "loader/bsl_image_check.h"
#include "loader/bsl_ticore.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The start addresses of the text's own section headers, before its first "q".
std::set<uint32_t> HeaderAddresses(const std::string& text, size_t len) {
    std::set<uint32_t> out;
    const size_t q = text.find('q');
    for (size_t at = text.find('@'); at < len && at < q; at = text.find('@', at + 1)) {
        size_t i = at + 1;
        uint64_t address = 0;
        for (; i < len && IsHexDigit(text[i]) && address < 0x100000; ++i) address = (address << 4) | HexValue(text[i]);
        out.insert(uint32_t(address));
    }
    return out;
}

// Whether a section's data (after its header line, before the first "q")
// holds a character that no data line may hold: such a text never loads.
bool DamagedData(const std::string& text, size_t len) {
    const size_t q = std::min(text.find('q'), len);
    bool header = false;
    for (size_t i = text.find('@'); i < q; ++i) {
        if (text[i] == '@') {
            header = true;
        } else if (text[i] == '\n') {
            header = false;
        } else if (!header && !TIDataChar(text[i])) {
            return true;
        }
    }
    return false;
}

// Whether a header line before the first "q" is other than "@", one or more
// hexadecimal digits of a value up to 0xFFFFF, then spaces, tabs and CRs up
// to a LF: such a text never loads either.
bool DamagedHeader(const std::string& text, size_t len) {
    const size_t q = std::min(text.find('q'), len);
    for (size_t at = text.find('@'); at < q; at = text.find('@', at + 1)) {
        size_t i = at + 1;
        uint64_t address = 0;
        for (; i < q && IsHexDigit(text[i]) && address <= 0xFFFFF; ++i) address = (address << 4) | HexValue(text[i]);
        if (i == at + 1 || address > 0xFFFFF) return true;
        while (i < q && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
        if (i >= q || text[i] != '\n') return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A file's text ends at its first NUL.
    const size_t len = strnlen(text.c_str(), size);
    const std::set<uint32_t> headers = HeaderAddresses(text, len);
    for (bool address20 : {true, false}) {
        const size_t bound = HeldTextBound(text.data(), len);
        std::vector<char> out(bound);  // exactly the bound: a write past it shows under ASan
        HeldTextWriter writer{out.data(), out.data() + bound};
        uint32_t vectors[kVectorCount];
        for (uint32_t& v : vectors) v = 0xFFFF;
        TIWalkResult walk;
        const StatusCode r = WalkTIText(text.data(), len, address20, &writer, vectors, &walk);
        char why[192];
        TIRefusalText(walk, why, sizeof why);
        Check(std::strlen(why) < sizeof why);
        if (DamagedData(text, len) || DamagedHeader(text, len)) Check(r < 0);
        Check((walk.badLine != 0) == (walk.damage != TIDamage::None));
        if (walk.badLine != 0) Check(r == ERR_FIRMWARE_FILE);
        if (walk.damage == TIDamage::Data) Check(!TIDataChar(char(walk.badChar)));
        if (walk.damage == TIDamage::Address) Check(IsHexDigit(char(walk.badChar)));
        if (r <= 0) continue;
        const size_t held = size_t(writer.cursor - out.data());
        Check(held < bound && out[held] == '\0');
        // Whether the reset vector leads into a held word (a last high byte
        // 0xFF counts as none) or into the loader's window.
        const uint32_t reset = vectors[kVectorCount - 1];
        bool resetLeads = reset >= kLoaderWindowStart && reset < kWindowResume;
        for (size_t i = 0; i < held;) {
            Check(out[i] == '@' && i + 6 <= held);
            uint32_t address = 0;
            for (size_t k = 1; k <= 5; ++k) {
                Check(IsHexDigit(out[i + k]));
                address = (address << 4) | HexValue(out[i + k]);
            }
            Check(address20 || address < 0x10000);
            Check(address < 0xFA00 || address >= 0x10000 || (address >= 0xFDFF && address < 0xFFE0));
            // A cut never begins on an odd address: only the text's own sections do.
            if (address % 2 != 0) Check(headers.count(address) == 1);
            i += 6;
            size_t digits = 0;
            for (; i < held && out[i] != '@'; ++i, ++digits) Check(IsHexDigit(out[i]));
            Check(digits % 4 == 0);
            const uint64_t endAddress = uint64_t(address) + digits / 2;
            Check(endAddress <= (address20 ? 0x100000u : 0x10000u));
            if (digits > 0) {
                auto f = [](char c) { return c == 'F' || c == 'f'; };
                const uint64_t end = endAddress - (f(out[i - 4]) && f(out[i - 3]) ? 1 : 0);
                if (reset >= address && reset < end) resetLeads = true;
            }
            // Nothing is sent into the loader's window or the vectors as data
            // but the one 0xFF pad byte of an odd-length piece.
            if (address < 0xFA00) Check(endAddress <= 0xFA00 + 1);
            if (address >= 0xFA00 && address < 0x10000) Check(endAddress <= 0xFFE0 + 1);
        }
        for (uint32_t v : vectors) Check(v <= 0xFFFF);
        const ResetVectorFault fault = HeldImageResetFault(out.data(), held, vectors);
        if (reset == 0xFFFF) {
            Check(fault == ResetVectorFault::Erased);
        } else if (reset % 2 != 0) {
            Check(fault == ResetVectorFault::OddAddress);
        } else {
            Check(fault == (resetLeads ? ResetVectorFault::None : ResetVectorFault::NoData));
        }
    }
    // Any text at all, without a terminator: the check stays inside it.
    {
        const std::vector<char> raw(text.begin(), text.end());
        uint32_t vectors[kVectorCount] = {};
        vectors[kVectorCount - 1] = size >= 2 ? (uint32_t(data[0]) << 8 | data[1]) & ~1u : 0;
        (void)HeldImageResetFault(raw.data(), raw.size(), vectors);
    }
    char name[65];
    FirmwareNameFromPath(text.c_str(), name);
    Check(std::strlen(name) <= 64);
    char prefix[32];
    FirmwareKindPrefix(name, prefix);
    Check(FirmwareVersionFromName(name) >= 0);
    FirmwareNameDotted(name);
    return 0;
}
