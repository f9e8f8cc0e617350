// The one command/reply exchange of the instruments' text protocol.
#pragma once

#include <cstdint>

#include "protocol/solq5_protocol.h"

// Writes `command` unchanged (the caller includes its CR), waits up to
// timeoutMs + extraWaitMs for `waitChar`, reads the reply into replyBuffer and
// classifies it; retried activeRetries times. replyLen is in/out (capacity
// including the NUL in, length copied out) and must be given even when reply
// is NULL. elapsedMs may be NULL.
// > 0 bytes received in the last attempt; ERR_NO_ANSWER, ERR_NOTHING_RECEIVED,
// ERR_EMPTY_ANSWER ("\r\r>", copy kept), ERR_ECHO, ERR_REFUSED, or a serial code.
StatusCode DeviceCommand(SOLQ5_Protocol* p, const char* command, char waitChar, uint32_t timeoutMs, char* reply,
                         uint32_t* replyLen, int32_t* elapsedMs);

// True for the commands whose value is a secret (access-point password,
// authentication key, login): logs show the command word and "********".
bool CommandCarriesSecret(const char* command);
