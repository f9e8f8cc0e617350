// "set -baud N" for a simulated instrument: answered at the old speed, then
// the device runs at the new one (so a host that does not follow is heard by
// nobody, and tests see the program's speed on the master's termios).
//
//   auto inst = std::make_shared<sim::TextInstrument>(sim::Qr50Profile());
//   sim::AddBaudCommand(*inst);
//   sim::Sim s(inst);
//   ... connect with baud index 5 ...
//   EXPECT_EQ(s.count("set -baud 3"), 1u);
//   EXPECT_EQ(s.programBaud(), 57600u);
#pragma once

#include <cstdint>

#include "sim/sim_instrument.h"

namespace sim {

// Rate of a "set -baud" code (0 9600 ... 6 460800); 0 for an unknown code.
uint32_t BaudOfCode(int code);

// Installs the handler; an unknown code is refused and the speed kept.
void AddBaudCommand(TextInstrument& inst);

}  // namespace sim
