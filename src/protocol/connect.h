// Connect, login, line speed and release of a SOLQ5_Protocol connection.
// ConnectDevice, DeviceLogin, SetBaudCommand and DisconnectDevice are
// declared with the connection object; this adds the line-speed codes.
#pragma once

#include <cstdint>

#include "protocol/solq5_protocol.h"

// Code of "set -baud %d\r" for a rate: 9600 -> 0 ... 460800 -> 6; -1 for a
// rate the devices cannot run.
int BaudRateCode(uint32_t baud);
