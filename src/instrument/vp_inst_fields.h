// Where each setting of the instruments that are not data loggers lives in
// InstrumentSettings, under which key the settings file carries it, and the
// operations that need to know (the file, the merge with an earlier file).
#pragma once

#include <cstddef>
#include <cstdint>

#include "instrument/vorn_instrument.h"

// A text field's offset and the characters it keeps, checked against the
// field's size at compile time.
#define VORN_TEXT_FIELD(f, cap)                                                   \
    offsetof(InstrumentSettings, f), [] {                                         \
        static_assert((cap) < sizeof(InstrumentSettings{}.f), "capacity of " #f); \
        return (cap);                                                             \
    }()

enum class InstFieldKind : uint8_t { Text, Number, Cal, Hadj, Eqn, User };

struct InstField {
    InstInfoMask bit;
    const char* key;  // settings-file key; "hadj" stands for hadj and tau
    InstFieldKind kind;
    size_t offset;     // of the field in InstrumentSettings (Text, Number)
    int32_t capacity;  // characters a text holds, the terminator not counted
};

// Every setting with a key, in the settings file's order.
const InstField* InstFields(size_t* count);
// The setting of one bit; NULL for the bits without a value or key.
const InstField* InstFieldOf(InstInfoMask bit);

char* InstText(InstrumentSettings& s, const InstField& f);
const char* InstText(const InstrumentSettings& s, const InstField& f);
int32_t* InstNumber(InstrumentSettings& s, const InstField& f);
int32_t InstNumberValue(const InstrumentSettings& s, const InstField& f);

// True when vp holds a value for the setting: its bit, and for a text a
// non-empty one, for a list at least one entry, for hadj either half.
bool InstSettingHeld(const Vorn_protocol& vp, const InstField& f);
// Takes from src every part of the setting that dst does not hold (for
// hadj each half on its own; a list as a whole) and adds its bit; with over,
// every part src holds, over what dst holds. True when dst changed.
bool TakeInstSetting(Vorn_protocol* dst, const Vorn_protocol& src, const InstField& f, bool over = false);
// Copies a record set; false (dst left empty) when memory runs out.
bool CopyRecordSet(RecordSet* dst, const RecordSet& src);
