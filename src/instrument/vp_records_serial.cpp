// Equation and user records over the command link.
#include "instrument/vp_records_serial.h"

#include <cstdio>
#include <cstring>

#include "instrument/vorn_instrument.h"
#include "instrument/vorn_values.h"
#include "protocol/device_command.h"

namespace {

// A reply whose first word is a number, whether or not it fits.
bool HoldsDigits(const char* reply) {
    const char* p = reply;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    if (*p == '+' || *p == '-') ++p;
    return *p >= '0' && *p <= '9';
}

bool LaterTextLeft(const RecordSet* set, int32_t from) {
    for (int32_t i = from; i < set->count; ++i)
        if (set->records[i].text[0] != '\0') return true;
    return false;
}

}  // namespace

StatusCode GetRecords_Serial(Vorn_protocol* vp, RecordSet* set, int recordKind) {
    VornLog* log = vp ? vp->log : nullptr;
    const char* word = RecordWord(recordKind);
    if (!word) {
        if (log)
            LogPrint(log, LOG_MILESTONE, kOperationsTag, "GetRecords_Serial found an unexpected record type \"%d\"",
                     recordKind);
        return ERR_VALUE;
    }
    if (!vp || !set) return ERR_ARGUMENT;
    if (set->records) {
        if (log) LogPrint(log, LOG_MILESTONE, kOperationsTag, "GetRecords_Serial found a non-null \"%s\" set", word);
        RecordSetClear(set);
    }
    set->count = 0;

    char command[32];
    std::snprintf(command, sizeof command, "get -%s\r", word);
    char reply[32] = {};
    uint32_t len = sizeof reply;
    const StatusCode asked = DeviceCommand(vp->protocol, command, '>', 2000, reply, &len, nullptr);
    int32_t count = 0;
    const bool reported = asked > 0;
    // Refused (the instruments' "Error" is their refusal too), or a number
    // too large to hold: how many records the instrument holds is unknown,
    // which is not the same as none. A reply without a number means none.
    bool unknown = asked == ERR_REFUSED || asked == ERR_EMPTY_ANSWER;
    if (reported) {
        if (std::strstr(reply, "Error")) {
            unknown = true;
        } else if (!ParseLeadingInt32(reply, &count)) {
            count = 0;
            unknown = HoldsDigits(reply);
        }
    }
    // The records are still read as far as the instrument delivers them, as
    // for a query without an answer, so that what was read can be kept.
    if (unknown && log)
        LogPrint(log, LOG_ERROR, kOperationsTag, "GetRecords_Serial could not learn how many \"%s\" records there are",
                 word);
    if (!reported || unknown) count = RecordAssumedCount(recordKind);

    if (count < 1) {
        if (log)
            LogPrint(log, LOG_MILESTONE, kOperationsTag, "GetRecords_Serial found no \"%s\" records in instrument",
                     word);
        return 0;
    }
    if (log)
        LogPrint(log, LOG_MILESTONE, kOperationsTag, "GetRecords_Serial instrument reports %d \"%s\" records", count,
                 word);
    bool partial = unknown;
    if (count > kMaxRecords) {
        // No instrument holds that many; read what a list can hold and say so.
        count = kMaxRecords;
        partial = true;
    }
    const StatusCode alloc = RecordSetAllocate(set, count);
    if (alloc < 0) {
        if (log)
            LogPrint(log, LOG_MILESTONE, kOperationsTag, "GetRecords_Serial couldn't allocate memory for %d records",
                     count);
        RecordSetClear(set);
        return ERR_NO_MEMORY;
    }

    int32_t i = 0;      // the instrument's index
    int32_t taken = 0;  // records held
    StatusCode stop = 1;
    for (; i < count; ++i) {
        std::snprintf(command, sizeof command, "get -%s %d", word, static_cast<int>(i));
        // One character more than a record holds, so a text cut to it is known.
        char value[kRecordTextSize + 1] = {};
        stop = GetValueString(vp, command, 1000, value, kRecordTextMax + 1);
        if (stop <= 0) break;
        if (std::strlen(value) > static_cast<size_t>(kRecordTextMax)) {
            if (log)
                LogPrint(log, LOG_ERROR, kOperationsTag, "GetRecords_Serial cut \"%s\" %d to %d characters", word,
                         static_cast<int>(i), static_cast<int>(kRecordTextMax));
            NoteNotKept(vp, word);
            value[kRecordTextMax] = '\0';
        }
        if (HasControlChar(value)) {
            // The restore would refuse to send it: it is not captured, and
            // named so the user is asked; the records after it still are.
            if (log)
                LogPrint(log, LOG_ERROR, kOperationsTag, "GetRecords_Serial did not take \"%s\" %d: control character",
                         word, static_cast<int>(i));
            NoteNotKept(vp, word);
            continue;
        }
        std::memcpy(set->records[taken++].text, value, kRecordTextSize);
    }
    if (log)
        LogPrint(log, LOG_MILESTONE, kOperationsTag, "GetRecords_Serial retrieved %d of %d \"%s\" records", taken,
                 count, word);
    set->count = taken;
    if (taken == 0) RecordSetClear(set);

    // Records missed here would be lost for good once the instrument's lists
    // are reset, so a short list is never reported as complete: short of a
    // reported count, or cut off by an instrument that stopped answering.
    if (i < count && (reported || stop == ERR_NO_ANSWER || stop == ERR_ECHO)) partial = true;
    if (partial) NoteNotKept(vp, word);
    return partial ? ERR_PARTIAL : 1;
}

StatusCode SetRecords_Serial(Vorn_protocol* vp, RecordSet* set, int recordKind) {
    VornLog* log = vp ? vp->log : nullptr;
    const char* word = RecordWord(recordKind);
    if (!word) {
        if (log)
            LogPrint(log, LOG_MILESTONE, kOperationsTag, "SetRecords_Serial found an unexpected record type \"%d\"",
                     recordKind);
        return ERR_VALUE;
    }
    if (!vp || !set) return ERR_ARGUMENT;
    if (set->count <= 0 || !set->records) {
        if (log) LogPrint(log, LOG_MILESTONE, kOperationsTag, "SetRecords_Serial found an empty \"%s\" set", word);
        return 0;
    }
    (void)AlphabetizeRecords(vp, set, recordKind);

    bool partial = false;
    int32_t i = 0;
    for (; i < set->count && set->records[i].text[0] != '\0'; ++i) {
        char text[kRecordTextSize] = {};
        std::memcpy(text, set->records[i].text, strnlen(set->records[i].text, kRecordTextMax));
        if (HasControlChar(text)) {
            // It would end the command early and send the rest as commands.
            if (log)
                LogPrint(log, LOG_ERROR, kOperationsTag, "SetRecords_Serial refused \"%s\" %d: control character", word,
                         i);
            partial = true;
            continue;
        }
        char command[128];
        std::snprintf(command, sizeof command, "set -%s %d %s\r", word, static_cast<int>(i), text);
        char reply[32] = {};
        uint32_t len = sizeof reply;
        int32_t elapsed = 0;
        const StatusCode r = DeviceCommand(vp->protocol, command, '>', 2000, reply, &len, &elapsed);
        if (r > 0 && std::strstr(reply, "OK")) {
            if (log)
                LogPrint(log, LOG_MILESTONE, kOperationsTag, "SetRecords_Serial set \"%s\" %d to \"%s\" (%d ms)", word,
                         static_cast<int>(i), text, elapsed);
        } else {
            partial = true;  // not retried; the list goes on
        }
    }
    // Writing stops at the first empty text; records after it are not written.
    if (LaterTextLeft(set, i)) partial = true;
    return partial ? ERR_PARTIAL : 1;
}
