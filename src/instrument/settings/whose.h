// Whose a settings file is: the serial number its settings hold (read when
// it is needed, never noted from an earlier look) against the one the live
// capture names the unit by.
#pragma once

#include <cstdint>
#include <string>

#include "instrument/settings/earlier.h"
#include "instrument/vorn_instrument.h"

// The mask of what settings read from a file hold: the instruments' own
// mask, the loggers' and the sensor's savedMask.
uint32_t HeldMaskOf(const Vorn_protocol& vp);
// The serial number that settings name their unit by (the loggers' serial
// setting, the instruments' INFO_SN); empty when they hold none.
std::string HeldSerial(const Vorn_protocol& vp, uint32_t held);
std::string SerialOf(const EarlierCopy& c);
// Who the live capture says the unit is: its serial number, or empty when
// it holds none or could not keep it whole (a cut serial number would be
// shared by every unit that agrees in its first characters).
std::string UnitSerial(const Vorn_protocol& vp, uint32_t captured);
