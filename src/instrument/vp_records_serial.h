// Equation and user records read from and written to a kind-15 instrument
// over the command link.
#pragma once

#include "instrument/vorn_inst_types.h"
#include "platform/vorn_status.h"

class Vorn_protocol;

// Replaces the set with the instrument's records. 1 all reported records
// read; -35 fewer than reported (the set keeps those read); 0 none; -11 bad
// recordKind; -60 no memory.
StatusCode GetRecords_Serial(Vorn_protocol* vp, RecordSet* set, int recordKind);
// Sorts the set by name and writes it, renumbered from 0. 1 every record
// confirmed; -35 a write was not confirmed or a record was not sent; 0 the
// set is empty; -11 bad recordKind.
StatusCode SetRecords_Serial(Vorn_protocol* vp, RecordSet* set, int recordKind);
