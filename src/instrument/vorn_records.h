// Equation and user records of kind-15 instruments: the record sets, name
// derivation and the sort by name (vp_records_serial.h reads and writes
// them over the command link).
#pragma once

#include <cstdint>

#include "instrument/vorn_inst_types.h"
#include "platform/vorn_status.h"

class Vorn_protocol;

// A null Vorn_protocol is accepted where only its log would be used (no
// messages then).

// Derives the names and sorts in place (insertion sort: RecordNameLess is
// not a strict weak ordering). 1, -11.
StatusCode AlphabetizeRecords(Vorn_protocol* vp, RecordSet* set, int recordKind);
// Fills each record's name from its text. 1, -10 no array, -11.
StatusCode ExtractNames(Vorn_protocol* vp, RecordSet* set, int recordKind);
// True when a sorts before b, and also when the names are equal.
bool RecordNameLess(const InstRecord* a, const InstRecord* b);
// Decodes the four Base64 characters at in into three bytes at out; '=' and
// anything outside the alphabet count as 0.
void DecodeBase64Block(const char* in, char* out);

// Command word of a record kind ("eqn", "user"), NULL for any other value.
const char* RecordWord(int recordKind);
// Count assumed when the instrument does not answer the count query.
int32_t RecordAssumedCount(int recordKind);
// Upper bound on the records taken from an instrument or a file; more than
// this is never a real list and would only exhaust memory.
constexpr int32_t kMaxRecords = 1000;
// Frees the array and empties the set.
void RecordSetClear(RecordSet* set);
// Replaces the set with count zero-filled records. 1, or -60 with the set
// left empty.
StatusCode RecordSetAllocate(RecordSet* set, int32_t count);
