/*
 * Sensor operations, each made of one or more SDISendCommand exchanges through a local
 * 128-character Exchange. SDIReadSensor clears the stored identity and then runs version, type and
 * calibration in that order. The type lookup can fall back on the identification text, and only a
 * sensor typed 'y' gets its second (Xa) calibration read. The setters check their text with
 * SDITextSendable before anything goes out. SDIInvokeVornBSL shortens the link's attempts and
 * timeout for one call and then sets them back to the defaults.
 */
#include <cstring>
#include <string>

#include "sdi12/vorn_sdi12.h"
#include "sdi12/vorn_sdi12_log.h"
#include "sdi12/vorn_sdi12_reply.h"

namespace {

constexpr uint32_t kAttentionTries = 3;
constexpr uint32_t kLoaderCallTimeoutMs = 1000;
constexpr uint32_t kSwitchPauseMs = 100;

// One exchange into a 128-character reply buffer.
struct Exchange {
    char text[kSDIReplySize] = {};
    // len starts at the buffer size, so SDISendCommand takes it as the capacity, and it comes back
    // as the count copied.
    uint32_t len = kSDIReplySize;
    StatusCode rc = 0;
};

Exchange Send(VornSDI12* link, const char* command) {
    Exchange ex;
    int32_t elapsed = 0;
    ex.rc = SDISendCommand(link, command, ex.text, &ex.len, &elapsed);
    return ex;
}

bool Holds(const Exchange& ex, const char* word) { return SDIReplyHolds(ex.text, ex.len, word); }

// Sends one calibration text up to `attempts` times. Result 1 confirmed,
// -34 refused, -22 not confirmed, or the last exchange's failure.
StatusCode SendCalibration(VornSDI12* link, const char* prefix, const char* text, const char* key) {
    // Example: prefix "?X5" and text "1.2" give "?X51.2!".
    const std::string command = std::string(prefix) + text + "!";
    StatusCode failure = ERR_NOTHING_RECEIVED;
    bool refused = false;
    StatusCode last = 0;
    // Once a reply holds "ERROR", the result stays -34 for the rest of the loop, so a later silent
    // attempt cannot turn a refusal into -22.
    for (uint32_t i = 0; i < link->attempts; ++i) {
        Exchange ex = Send(link, command.c_str());
        last = ex.rc;
        if (ex.rc > 0 && Holds(ex, "OK")) {
            SDINote(link, "SDISetSensorCalibration successfully set sensor %s calibration to \"%s\"", key, text);
            return 1;
        }
        if (Holds(ex, "ERROR")) {
            refused = true;
            failure = ERR_REFUSED;
        } else if (!refused) {
            failure = ERR_NOTHING_RECEIVED;
        }
    }
    // A negative final exchange overrides both codes: the caller gets that transport failure even
    // when an earlier attempt was refused.
    if (last < 0) {
        failure = last;
        SDINote(link, "SDISetSensorCalibration recieved error %i for %s", last, key);
    }
    return failure;
}

StatusCode WriteSwitch(VornSDI12* link, const char* ch) {
    uint32_t written = 0;
    StatusCode rc = VSWrite(link->port, ch, 1, &written);
    // A write that reports success but sent no byte counts as ERR_FAILED.
    if (rc >= 0 && written != 1) rc = ERR_FAILED;
    if (rc < 0) SDINote(link, "SDIInvokeVornBSL could not write \"%s\" (%d)", ch, rc);
    return rc;
}

}  // namespace

StatusCode SDIReadSensor(VornSDI12* link) {
    if (!link) return ERR_ARGUMENT;
    // Clearing first means a failed step leaves empty fields, not those of an earlier sensor;
    // address '0' stands until a version reply supplies one.
    link->identification[0] = 0;
    link->x4Calibration[0] = 0;
    link->xaCalibration[0] = 0;
    link->sensorVersion = 0;
    link->address = '0';
    link->sensorType = 0;

    // The version call returns the parsed version, which is 0 when the digits are missing; only a
    // negative code stops the read. The type result is ignored, so an untyped sensor still has its
    // X4 calibration read.
    StatusCode rc = SDIGetSensorVersion(link);
    if (rc < 0) return rc;
    SDIGetSensorType(link);
    rc = SDIGetSensorCalibration(link);
    if (rc < 0) return rc;
    return 1;
}

StatusCode SDIGetSensorVersion(VornSDI12* link) {
    if (!link) return ERR_ARGUMENT;
    Exchange ex = Send(link, "?I!");
    if (ex.rc < 0) {
        SDINote(link, "SDIGetSensorVersion recieved error %i", ex.rc);
        return ex.rc;
    }
    // On success ex.text holds the reply cut to 127 characters; address, identification and
    // version digits are taken from it.
    SDIIdentity id = SDIParseIdentification(ex.text, ex.len);
    link->address = id.address;
    std::memcpy(link->identification, id.identification, sizeof link->identification);
    link->sensorVersion = id.version;
    SDINote(link, "SDIGetSensorVersion found sensor info: %s", link->identification);
    return static_cast<StatusCode>(link->sensorVersion);
}

StatusCode SDIGetSensorType(VornSDI12* link) {
    if (!link) return ERR_ARGUMENT;
    StatusCode result = ERR_FAILED;
    Exchange ex = Send(link, "?X8!");
    // A failed exchange is taken as naming no type without parsing, since SDISendCommand leaves
    // the text empty then.
    uint8_t type = ex.rc > 0 ? SDIParseType(ex.text, ex.len) : 0;
    if (type != 0) {
        link->sensorType = type;
        result = 1;
    } else {
        // No answer, or an answer naming no type: the model field decides.
        if (ex.rc < 0) SDINote(link, "SDIGetSensorType recieved error %i", ex.rc);
        // The identification is fetched only when it is empty, as when this runs before any
        // version read. When the model names no type, an earlier sensorType is kept.
        if (link->identification[0] == 0) SDIGetSensorVersion(link);
        uint8_t fromModel = SDITypeFromIdentification(link->identification);
        if (fromModel) link->sensorType = fromModel;
        result = link->sensorType != 0 ? 1 : ERR_FAILED;
    }
    if (result == 1)
        SDINote(link, "SDIGetSensorType found sensor type as \"%c\"", link->sensorType);
    else
        SDINote(link, "SDIGetSensorType couldn't detirmine sensor type");
    return result;
}

StatusCode SDIGetSensorCalibration(VornSDI12* link) {
    if (!link) return ERR_ARGUMENT;
    Exchange attention;
    // Up to three attention queries; their failure is only logged, and the X4 read is tried
    // anyway.
    for (uint32_t i = 0; i < kAttentionTries; ++i) {
        attention = Send(link, "?!");
        if (attention.rc > 0) break;
    }
    if (attention.rc <= 0)
        SDINote(link, "SDIGetSensorCalibration \"attention sequence\" recieved error %i", attention.rc);

    Exchange x4 = Send(link, "?X4!");
    if (x4.rc < 0) {
        SDINote(link, "SDIGetSensorCalibration recieved error %i looking for X4", x4.rc);
        return x4.rc;
    }
    SDIParseCalibration(x4.text, x4.len, link->x4Calibration);
    SDINote(link, "SDIGetSensorCalibration found calibration X4 \"%s\"", link->x4Calibration);
    // Only type 'y' carries a second calibration text.
    if (link->sensorType != 'y') return 1;

    Exchange xa = Send(link, "?Xa!");
    if (xa.rc < 0) {
        SDINote(link, "SDIGetSensorCalibration recieved error %i looking for Xa", xa.rc);
        return xa.rc;
    }
    SDIParseCalibration(xa.text, xa.len, link->xaCalibration);
    SDINote(link, "SDIGetSensorCalibration found calibration Xa \"%s\"", link->xaCalibration);
    return 1;
}

StatusCode SDISetSensorAddress(VornSDI12* link, char newAddress) {
    if (!link) return ERR_ARGUMENT;
    // The address may come from the settings file: one that would end or
    // cut the command is not sent.
    const char text[2] = {newAddress, 0};
    // A NUL address is refused as well, since it would end the command text.
    if (newAddress == 0 || !SDITextSendable(text)) {
        SDINote(link, "SDISetSensorAddress could not set sensor address to '%c'", newAddress);
        return ERR_VALUE;
    }
    char command[8];
    std::memcpy(command, "0A", 2);
    command[2] = newAddress;
    command[3] = '!';
    command[4] = 0;
    Exchange ex = Send(link, command);
    if (ex.rc < 0) {
        SDINote(link, "SDISetSensorAddress recieved error %i", ex.rc);
        return ex.rc;
    }
    // The answer must begin with the new address, e.g. '3' for the command "0A3!".
    if (ex.len > 0 && ex.text[0] == newAddress) {
        SDINote(link, "SDISetSensorAddress successfully set sensor address to '%c'", newAddress);
        return 1;
    }
    SDINote(link, "SDISetSensorAddress could not set sensor address to '%c'", newAddress);
    return ERR_UNEXPECTED_REPLY;
}

StatusCode SDISetSensorCalibration(VornSDI12* link, const char* text) {
    if (!link) return ERR_ARGUMENT;
    const char* x5 = text ? text : link->x4Calibration;
    if (x5[0] == 0) {
        SDINote(link, "SDISetSensorCalibration doesn't have a valid X5 calibration string");
        return 0;
    }
    // For a 'y' sensor the stored Xa text is sent as Xb after X5, and both texts are checked
    // before either is sent.
    const bool twoTexts = link->sensorType == 'y';
    // A '!' or control character would end the command early and send the
    // rest as further commands: refuse before anything goes out.
    if (!SDITextSendable(x5) || (twoTexts && !SDITextSendable(link->xaCalibration))) {
        SDINote(link, "SDISetSensorCalibration refused a calibration text holding '!' or a control character");
        SDINote(link, "SDISetSensorCalibration did not set sensor calibration");
        return ERR_VALUE;
    }

    StatusCode result = SendCalibration(link, "?X5", x5, "X5");
    if (twoTexts) {
        StatusCode xb = SendCalibration(link, "?Xb", link->xaCalibration, "Xb");
        if (result == 1) result = xb;  // a failed X5 text keeps its code
    }
    if (result != 1) SDINote(link, "SDISetSensorCalibration did not set sensor calibration");
    return result;
}

StatusCode SDISetSensorType(VornSDI12* link, char type) {
    if (!link) return ERR_ARGUMENT;
    const uint8_t code = static_cast<uint8_t>(type);
    // Example: type 'y' sends "?X9 y!"; the array's eighth byte stays zero.
    if (code == 0 || code == 0xFF) {
        SDINote(link, "SDISetSensorType didn't get a valid sensor type (%c)", type);
        return ERR_VALUE;
    }
    char command[8] = {'?', 'X', '9', ' ', type, '!', 0};
    Exchange ex = Send(link, command);
    if (ex.rc < 0) {
        SDINote(link, "SDISetSensorType recieved error %i", ex.rc);
        return ex.rc;
    }
    if (Holds(ex, "OK")) {
        SDINote(link, "SDISetSensorType successfully set sensor type to \"%c\"", type);
        return 1;
    }
    SDINote(link, "SDISetSensorType could not set sensor type to \"%c\"", type);
    return ERR_UNEXPECTED_REPLY;
}

StatusCode SDICheckBinary(VornSDI12* link) {
    if (!link) return ERR_ARGUMENT;
    Exchange ex = Send(link, "?post!");
    if (ex.rc < 0) {
        SDINote(link, "SDICheckBinary recieved error %i", ex.rc);
        return ex.rc;
    }
    // Checked in this order; a reply holding neither phrase means the check could not be made.
    if (Holds(ex, "Code Good")) {
        SDINote(link, "SDICheckBinary found good firmware");
        return 1;
    }
    if (Holds(ex, "Code Corrupt")) {
        SDINote(link, "SDICheckBinary found corrupt firmware");
        return ERR_SENSOR_FIRMWARE;
    }
    SDINote(link, "SDICheckBinary unable to check firmware");
    return ERR_FAILED;
}

StatusCode SDIInvokeVornBSL(VornSDI12* link) {
    if (!link) return ERR_ARGUMENT;
    // A sensor that has jumped into its loader no longer answers SDI-12, so
    // one short attempt, and its result is not a verdict.
    link->attempts = 1;
    link->timeoutMs = kLoaderCallTimeoutMs;
    // The exchange's code is not checked: only a "No BSL" text stops the switch. A failed exchange
    // leaves the text empty, so the switch characters are still written.
    Exchange ex = Send(link, "?B!");
    // Set back to the defaults, not to whatever values were there before the call.
    link->attempts = kSDIAttempts;
    link->timeoutMs = kSDITimeoutMs;

    if (Holds(ex, "No BSL")) {
        SDINote(link, "SDIInvokeVornBSL: sensor reported a missing VornBSL");
        return ERR_NO_SENSOR_LOADER;
    }
    // The two characters go out one at a time, with a pause after each.
    StatusCode rc = WriteSwitch(link, "]");
    if (rc < 0) return rc;
    VSDelay(kSwitchPauseMs);
    rc = WriteSwitch(link, "P");
    if (rc < 0) return rc;
    VSDelay(kSwitchPauseMs);
    return 1;
}
