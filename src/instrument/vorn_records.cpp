// Record names and the sort; no device traffic here.
#include "instrument/vorn_records.h"

#include <cstdlib>
#include <cstring>

#include "instrument/vorn_instrument.h"

namespace {

// Lets every function here take a null vp: a null result makes the callers skip their log
// messages.
VornLog* LogOf(const Vorn_protocol* vp) { return vp ? vp->log : nullptr; }

// ASCII only: the locale must not change how names sort.
unsigned char AsciiUpper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Maps the standard Base64 alphabet in order, so 'A' gives 0, 'a' gives 26, '0' gives 52 and 'b'
// gives 27.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

// The name is the text up to its first space or NUL, at most 20 characters, with '_' shown as a
// space and '`' as a comma. For example, text "Ohm_law`x 1.0" gives the name "Ohm law,x".
void EquationName(InstRecord* r) {
    std::memset(r->name, 0, sizeof r->name);
    for (int i = 0; i < 20 && i < kRecordTextMax; ++i) {
        char c = r->text[i];
        if (c == '\0' || c == ' ') break;
        if (c == '_')
            c = ' ';
        else if (c == '`')
            c = ',';
        r->name[i] = c;
    }
}

void UserName(InstRecord* r) {
    std::memset(r->name, 0, sizeof r->name);
    // Work on a zero-padded copy so the last short group reads zeros and an
    // unterminated field is never read past its end.
    char text[kRecordTextSize + 3] = {};
    // The length is bounded by kRecordTextMax, so a field with no terminator is still measured
    // safely.
    const size_t len = strnlen(r->text, kRecordTextMax);
    std::memcpy(text, r->text, len);

    // Each group of four characters yields three bytes, a short last group is rounded up to a
    // whole group, and one byte is added for the terminator.
    char decoded[(kRecordTextMax + 3) / 4 * 3 + 1] = {};
    size_t n = 0;
    // For example, len 10 gives groups at 0, 4 and 8, so n ends at 9; the last group reads
    // characters 8 and 9 plus two zero pad bytes, which decode as 0.
    for (size_t g = 0; g < len; g += 4) {
        DecodeBase64Block(text + g, decoded + n);
        n += 3;
    }
    decoded[n] = '\0';

    const char* p = decoded;
    // The name is the fourth TAB-separated field of the decoded text. For example,
    // "a\tb\tc\tNAME\tx" gives "NAME", and only its first 9 characters are kept.
    for (int tabs = 0; tabs < 3; ++tabs) {
        p = std::strchr(p, '\t');
        if (!p) return;  // fewer than three TABs: empty name
        ++p;
    }
    for (int i = 0; i < 9 && p[i] != '\0' && p[i] != '\t'; ++i) r->name[i] = p[i];
}

}  // namespace

// ExtractNames and AlphabetizeRecords also use a null result here to reject an unknown kind.
const char* RecordWord(int recordKind) {
    switch (recordKind) {
        case RECORD_EQN: return "eqn";
        case RECORD_USER: return "user";
        default: return nullptr;
    }
}

int32_t RecordAssumedCount(int recordKind) {
    switch (recordKind) {
        case RECORD_EQN: return 100;
        case RECORD_USER: return 25;
        default: return 0;
    }
}

void RecordSetClear(RecordSet* set) {
    if (!set) return;
    std::free(set->records);
    set->records = nullptr;
    set->count = 0;
}

StatusCode RecordSetAllocate(RecordSet* set, int32_t count) {
    RecordSetClear(set);
    // The set was cleared first, so a rejected count leaves it empty rather than holding its old
    // records.
    if (count < 1 || count > kMaxRecords) return ERR_ARGUMENT;
    // calloc zero-fills every record, so each name and text starts as an empty string.
    auto* block = static_cast<InstRecord*>(std::calloc(static_cast<size_t>(count), sizeof(InstRecord)));
    if (!block) return ERR_NO_MEMORY;
    set->records = block;
    set->count = count;
    return 1;
}

void DecodeBase64Block(const char* in, char* out) {
    const int s0 = Base64Value(static_cast<unsigned char>(in[0]));
    const int s1 = Base64Value(static_cast<unsigned char>(in[1]));
    const int s2 = Base64Value(static_cast<unsigned char>(in[2]));
    const int s3 = Base64Value(static_cast<unsigned char>(in[3]));
    // The four 6-bit values form 24 bits that are split into three bytes. For example, s0=19,
    // s1=22, s2=5, s3=46 gives 77, 97 and 110.
    out[0] = static_cast<char>(((s0 << 2) | (s1 >> 4)) & 0xFF);
    out[1] = static_cast<char>(((s1 << 4) | (s2 >> 2)) & 0xFF);
    out[2] = static_cast<char>(((s2 << 6) & 0xC0) | s3);
}

bool RecordNameLess(const InstRecord* a, const InstRecord* b) {
    // Compares letters without regard to case. When a reaches its terminator first, or the two
    // names are equal, the answer is true. For example, "abc" against "ABD" is true because 'C' <
    // 'D', and "ab" against "abc" is true.
    for (int i = 0; i < kRecordNameSize - 1; ++i) {
        const auto ca = static_cast<unsigned char>(a->name[i]);
        const auto cb = static_cast<unsigned char>(b->name[i]);
        if (ca == 0) return true;  // equal names count as "less" too
        if (cb == 0) return false;
        const unsigned char ua = AsciiUpper(ca), ub = AsciiUpper(cb);
        if (ua != ub) return ua < ub;
    }
    return false;
}

StatusCode ExtractNames(Vorn_protocol* vp, RecordSet* set, int recordKind) {
    VornLog* log = LogOf(vp);
    if (!set || !set->records) {
        if (log) LogPrint(log, LOG_MILESTONE, kOperationsTag, "ExtractNames found an null record pointer");
        return ERR_ARGUMENT;
    }
    if (!RecordWord(recordKind)) {
        if (log)
            LogPrint(log, LOG_MILESTONE, kOperationsTag, "ExtractNames found an unexpected record type \"%d\"",
                     recordKind);
        return ERR_VALUE;
    }
    for (int32_t i = 0; i < set->count; ++i) {
        if (recordKind == RECORD_EQN)
            EquationName(&set->records[i]);
        else
            UserName(&set->records[i]);
    }
    return 1;
}

StatusCode AlphabetizeRecords(Vorn_protocol* vp, RecordSet* set, int recordKind) {
    if (!RecordWord(recordKind)) {
        if (VornLog* log = LogOf(vp))
            LogPrint(log, LOG_MILESTONE, kOperationsTag, "AlphabetizeRecords found an unexpected record type \"%d\"",
                     recordKind);
        return ERR_VALUE;
    }
    if (!set) return ERR_ARGUMENT;
    (void)ExtractNames(vp, set, recordKind);
    // A set with no array has nothing to sort.
    if (!set->records) return 1;
    InstRecord* r = set->records;
    // Insertion sort. Because equal names count as less, a later record is moved in front of an
    // earlier record with the same name.
    for (int32_t i = 1; i < set->count; ++i) {
        if (!RecordNameLess(&r[i], &r[i - 1])) continue;
        const InstRecord moving = r[i];
        int32_t j = i;
        while (j > 0 && RecordNameLess(&moving, &r[j - 1])) {
            r[j] = r[j - 1];
            --j;
        }
        r[j] = moving;
    }
    return 1;
}
