#include "sim/sim_baud.h"

#include <string>

namespace sim {

uint32_t BaudOfCode(int code) {
    static const uint32_t kRates[] = {9600, 19200, 38400, 57600, 115200, 230400, 460800};
    if (code < 0 || code >= static_cast<int>(sizeof kRates / sizeof kRates[0])) return 0;
    return kRates[code];
}

void AddBaudCommand(TextInstrument& inst) {
    inst.on("set -baud *", [](TextInstrument& self, Link& link, const std::string& command) {
        const std::string arg = command.substr(sizeof "set -baud " - 1);
        const uint32_t rate = arg.size() == 1 && arg[0] >= '0' && arg[0] <= '9' ? BaudOfCode(arg[0] - '0') : 0;
        if (rate == 0) {
            self.refuse(link);
            return;
        }
        // The confirmation is queued at the old speed; the change takes effect after it.
        self.replyOk(link);
        link.setDeviceBaud(rate);
    });
}

}  // namespace sim
