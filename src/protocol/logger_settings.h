// The data loggers' settings engine: reads or writes any set of settings,
// named by a SettingsMask, one command per cycle in a fixed order, with a
// reconnect after a lost answer.
#pragma once

#include "platform/vorn_status.h"
#include "protocol/settings_record.h"
#include "protocol/solq5_protocol.h"

// direction 0 reads into the connection's settings and copies them whole to
// *record at the end; 1 first copies *record whole into the connection and
// writes its settings from there. *mask in: the settings wanted; out: the
// settings done (not written on ERR_ARGUMENT, ERR_VALUE, ERR_UNSUPPORTED and
// ERR_CANCELLED). mask may point at record->validMask.
// 1 all done (or nothing asked); ERR_FAILED nothing done; ERR_PARTIAL some
// failed or a value was kept cut; ERR_ARGUMENT no connection, record or
// mask; ERR_VALUE bad direction; ERR_UNSUPPORTED old model below 1.10;
// ERR_NO_ANSWER lost answers and no reconnect; ERR_ECHO, ERR_RELAY,
// ERR_NO_DEVICE_NAME the run stopped there; a failed reconnect's code;
// ERR_CANCELLED by the progress hook.
StatusCode DeviceSettings(SOLQ5_Protocol* p, SettingsRecord* record, SettingsMask* mask, int direction);
