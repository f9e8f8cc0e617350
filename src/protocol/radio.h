// The radio link to data loggers: wake-up, query, login by name, the
// computer's radio module (its AT dialogue) and the loggers' radio channel.
#pragma once

#include <cstdint>

#include "platform/vorn_status.h"
#include "protocol/settings_record.h"
#include "protocol/solq5_protocol.h"

// Device names: 1 to 8 characters from 0x21 to 0x7E, none of ?\"/<>*|:;,
// and no reserved command word (compared case-sensitively).
constexpr int kDeviceNameMax = 8;

// Wake-up: 909 CRs with 55 ms after each (about 50 s).
constexpr int kWakePackets = 909;
constexpr uint32_t kWakePauseMs = 55;

// 1, or ERR_CANCELLED when the progress hook stops it.
StatusCode SendWake(SOLQ5_Protocol* p);

// mode 1: the answering device's name into buffer (>= 9 bytes); any other
// mode but 0 is the buffer's capacity and it receives the whole reply.
// 1, ERR_ARGUMENT (mode 0 or no buffer), ERR_NOTHING_RECEIVED, ERR_RELAY,
// ERR_CANCELLED, or an exchange code.
StatusCode QueryCommand(SOLQ5_Protocol* p, char* buffer, int mode);

// 1 valid; ERR_NAME_EMPTY, ERR_NAME_LENGTH, ERR_NAME_RESERVED, then by the
// first offending character ERR_NAME_CONTROL, ERR_NAME_CHARACTER,
// ERR_NAME_NON_ASCII. p is not used and may be NULL.
StatusCode CheckDeviceName(SOLQ5_Protocol* p, const char* name);

// "login NAME\r", or "login\r" for a NULL or empty name. 1 logged in;
// ERR_NAME_LENGTH; ERR_UNEXPECTED_REPLY (no prompt); or an exchange code.
StatusCode LoginCommand(SOLQ5_Protocol* p, const char* name);

// The computer's radio module. mask (SETTING_RCH | SETTING_RSCH |
// SETTING_RVER) in: what to set or read; out: what was done. Each value
// pointer may be NULL; rver holds at least 9 bytes.
// 1; ERR_RADIO_MODULE (no command mode); ERR_PARTIAL; an exchange code;
// ERR_FAILED (leaving the command mode not confirmed; mask not written).
StatusCode Qm7Config(SOLQ5_Protocol* p, int32_t* rch, int32_t* rsch, char* rver, int set, SettingsMask* mask);

// Where a logger's radio value starts in a reply: one character after the
// first 'K' (the end of the module's "OK"), or the reply's start when there
// is none. Never past the end (the first NUL, else end) of the text.
const char* RadioValueStart(const char* reply, const char* end);

// A logger's radio channel, subchannel and radio version (mask as above).
// 1; 0 empty answers only; ERR_FAILED (no CAP_RADIO); ERR_ARGUMENT (no mask,
// or on the radio link a missing value pointer); ERR_SETTING_REFUSED (a set
// over the radio); ERR_UNSUPPORTED (old firmware that is not a Qr5);
// ERR_PARTIAL; ERR_NO_RADIO; or another negative code.
StatusCode MSRadioCommand(SOLQ5_Protocol* p, int32_t* rch, int32_t* rsch, char* rver, int set, SettingsMask* mask);
