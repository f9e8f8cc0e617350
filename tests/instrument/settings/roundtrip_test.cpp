// Every instrument kind with a writer: what a capture with the kind's mask
// holds goes to the file and comes back into a fresh object key by key,
// with hostile values (keys inside values, '=', maximum lengths, boundary
// numbers) and 130 records; and the same with LF line ends alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "instrument/settings/fixture.h"
#include "instrument/vp_inst_fields.h"

namespace {

using itest::Slurp;

// A value of exactly the field's capacity that holds other keys and '='.
std::string Hostile(const InstField& f, int salt) {
    // The base text holds another key's name, a sample of other keys with '=', and a backquote, so
    // a reader that matched keys inside values or split at the first '=' would read back something
    // different.
    std::string v = "sn=\"X cal00= eqn01=" + std::string(f.key) + "=" + std::to_string(salt) + " `_=";
    // Every double quote is stripped, so the capture names no field as not kept; the last test
    // shows that a quoted value is left out.
    v.erase(std::remove(v.begin(), v.end(), '"'), v.end());
    while (v.size() < static_cast<size_t>(f.capacity)) v += static_cast<char>('a' + (v.size() % 26));
    // This cuts the base text when it is already longer than the capacity, so every text value
    // ends up exactly the capacity long.
    v.resize(static_cast<size_t>(f.capacity));
    return v;
}

void Fill(Vorn_protocol* vp, InstInfoMask mask) {
    InstrumentSettings& s = vp->instSettings;
    size_t n = 0;
    const InstField* fields = InstFields(&n);
    int salt = 0;
    for (size_t i = 0; i < n; ++i) {
        const InstField& f = fields[i];
        if (!(mask & f.bit)) continue;
        // The salt counts only the fields the mask takes, so each text value differs and the
        // numbers alternate.
        ++salt;
        switch (f.kind) {
            case InstFieldKind::Text: {
                const std::string v = Hostile(f, salt);
                std::memcpy(InstText(s, f), v.c_str(), v.size() + 1);
                break;
            }
            // Odd salts give INT32_MIN and even ones INT32_MAX, so both ends of the signed range
            // are written and parsed.
            case InstFieldKind::Number: *InstNumber(s, f) = salt % 2 ? INT32_MIN : INT32_MAX; break;
            case InstFieldKind::Hadj:
                // snprintf cuts the 64 'h' characters to the buffer's size, which fills it to its
                // end.
                std::snprintf(s.hadj, sizeof s.hadj, "%s", std::string(64, 'h').c_str());
                s.tau = INT32_MIN;
                // Both parts are marked, so both hadj and tau must survive the round trip.
                s.hadjParts = HADJ_PART_HADJ | HADJ_PART_TAU;
                break;
            case InstFieldKind::Cal:
                for (int c = 0; c < kCalEntries; ++c)
                    std::snprintf(s.cal[c], sizeof s.cal[c], "%02d %s", c, std::string(77, 'c').c_str());
                break;
            case InstFieldKind::Eqn:
            case InstFieldKind::User: {
                RecordSet* set = f.kind == InstFieldKind::Eqn ? &vp->eqnRecords : &vp->userRecords;
                // 130 records per set, the record count the tests rely on.
                ASSERT_EQ(RecordSetAllocate(set, 130), 1);
                for (int r = 0; r < 130; ++r) {
                    std::string t = std::string(f.key) + std::to_string(r) + "=" + f.key + "100=\"";
                    // This drops the trailing quote again, so the record looks like another
                    // record's key and '=' but holds no quote.
                    t.pop_back();
                    // This pads to exactly kRecordTextMax with a letter chosen by the record
                    // index.
                    t += std::string(kRecordTextMax - t.size(), static_cast<char>('A' + r % 26));
                    std::memcpy(set->records[r].text, t.c_str(), t.size() + 1);
                }
                break;
            }
        }
        // The bit is set only after the field is filled, so the mask names exactly the fields that
        // hold hostile values.
        s.mask |= f.bit;
    }
}

void ExpectSameSet(const RecordSet& a, const RecordSet& b, const char* what) {
    // An ASSERT rather than an EXPECT, so the loop never indexes past the shorter set.
    ASSERT_EQ(a.count, b.count) << what;
    for (int32_t i = 0; i < a.count; ++i) EXPECT_STREQ(a.records[i].text, b.records[i].text) << what << " " << i;
}

TEST(SettingsRoundTrip, EveryInstrumentKindKeyByKey) {
    itest::TempDir dir{"vorn-roundtrip"};
    itest::SealSandbox seal{dir};
    const uint8_t kinds[] = {KIND_OLITE, KIND_QT, KIND_QZ40, KIND_QZ,  KIND_KRIG, KIND_R7K,
                             KIND_QCD,   KIND_KV, KIND_OS4,  KIND_KSA, KIND_VT6C};
    for (const uint8_t kind : kinds) {
        SCOPED_TRACE(InstrumentKindTable.code[kind]);
        const std::string path = dir.file(std::string(InstrumentKindTable.code[kind]) + ".settings.txt");
        Vorn_protocol vp(nullptr);
        vp.kind = kind;
        vp.deviceType.version = 202;
        const InstInfoMask mask = VPCaptureMask(kind, 202);
        Fill(&vp, mask);
        ASSERT_EQ(WriteInfoFile(&vp, path.c_str()), 1);
        EXPECT_TRUE(vp.notKept.empty()) << vp.notKept;
        // As written, and as an editor may write it back with LF alone.
        const std::string written = Slurp(path);
        for (const bool lfOnly : {false, true}) {
            SCOPED_TRACE(lfOnly ? "LF" : "CR LF");
            // The second pass rewrites the same text with LF line ends only, so both passes are
            // compared against the same capture.
            if (lfOnly) itest::WriteText(path, itest::LfOnly(written));
            Vorn_protocol back(nullptr);
            back.kind = kind;
            ASSERT_EQ(ReadInfoFile(&back, path.c_str()), 1);
            const InstrumentSettings& a = vp.instSettings;
            const InstrumentSettings& b = back.instSettings;
            // The reader also reports INFO_TYPE, because the file always carries the type line
            // even though the capture mask need not include it.
            EXPECT_EQ(b.mask, mask | INFO_TYPE);
            size_t n = 0;
            const InstField* fields = InstFields(&n);
            for (size_t i = 0; i < n; ++i) {
                const InstField& f = fields[i];
                if (!(mask & f.bit)) continue;
                SCOPED_TRACE(f.key);
                switch (f.kind) {
                    case InstFieldKind::Text: EXPECT_STREQ(InstText(b, f), InstText(a, f)); break;
                    case InstFieldKind::Number: EXPECT_EQ(InstNumberValue(b, f), InstNumberValue(a, f)); break;
                    case InstFieldKind::Hadj:
                        EXPECT_STREQ(b.hadj, a.hadj);
                        EXPECT_EQ(b.tau, a.tau);
                        EXPECT_EQ(b.hadjParts, a.hadjParts);
                        break;
                    case InstFieldKind::Cal:
                        for (int c = 0; c < kCalEntries; ++c) EXPECT_STREQ(b.cal[c], a.cal[c]) << c;
                        break;
                    case InstFieldKind::Eqn: ExpectSameSet(back.eqnRecords, vp.eqnRecords, "eqn"); break;
                    case InstFieldKind::User: ExpectSameSet(back.userRecords, vp.userRecords, "user"); break;
                }
            }
        }
    }
}

// A value the file cannot carry is left out and named; the rest reads back.
TEST(SettingsRoundTrip, AValueWithAQuoteIsLeftOutAndNamed) {
    itest::TempDir dir{"vorn-roundtrip"};
    const std::string path = dir.file("KRIG.settings.txt");
    Vorn_protocol vp(nullptr), back(nullptr);
    vp.kind = back.kind = KIND_KRIG;
    Fill(&vp, VPCaptureMask(KIND_KRIG, 0));
    // A quote in sys is what the writer cannot carry, so sys alone should be named as not kept.
    std::snprintf(vp.instSettings.sys, sizeof vp.instSettings.sys, "%s", "a \"quoted\" sys");
    ASSERT_EQ(WriteInfoFile(&vp, path.c_str()), 1);
    EXPECT_EQ(vp.notKept, "sys");
    EXPECT_EQ(Slurp(path).find("sys="), std::string::npos);
    ASSERT_EQ(ReadInfoFile(&back, path.c_str()), 1);
    // Only INFO_SYS is missing from what was read back; every other field of the mask survives.
    EXPECT_EQ(back.instSettings.mask, (VPCaptureMask(KIND_KRIG, 0) & ~INFO_SYS) | INFO_TYPE);
    EXPECT_STREQ(back.instSettings.wtfactory, vp.instSettings.wtfactory);
}

}  // namespace
