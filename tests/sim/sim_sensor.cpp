/*
 * Answers relayed SDI-12 commands for a simulated sensor. onCommand first walks the rules set up
 * by silence, late, reply and missNext, in the order they were added. Only when no live rule
 * matches does it fall through to normalAnswer. normalAnswer parses the command and may change the
 * address, the texts or the type, logging each change in writes. A rule whose count reaches zero
 * stays in the list but is skipped from then on.
 */
#include "sim/sim_sensor.h"

namespace sim {

namespace {

// substr with position 0 clamps to the string's length, so a string shorter than the prefix
// compares unequal instead of throwing.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

void SimSensor::silence(std::string command, int times) {
    rules_.push_back({std::move(command), times, Rule::Kind::Silence, 0, {}});
}

void SimSensor::late(std::string command, int delayMs, int times) {
    rules_.push_back({std::move(command), times, Rule::Kind::Late, delayMs, {}});
}

void SimSensor::reply(std::string command, std::string bytes, int times) {
    rules_.push_back({std::move(command), times, Rule::Kind::Bytes, 0, std::move(bytes)});
}

void SimSensor::missNext(int count) {
    // A count of zero or less adds no rule. The empty command makes the rule match any command.
    if (count > 0) rules_.push_back({std::string(), count, Rule::Kind::Silence, 0, {}});
}

std::string SimSensor::identificationText() const { return sdiVersion + vendor + model + version + extra; }

std::optional<SimSensor::Answer> SimSensor::onCommand(std::string_view command) {
    for (Rule& r : rules_) {
        // A count of -1 never reaches zero, so that rule matches for good; 0 means used up.
        if (r.times == 0 || (!r.command.empty() && r.command != command)) continue;
        if (r.times > 0) --r.times;
        switch (r.kind) {
            case Rule::Kind::Silence: return std::nullopt;
            case Rule::Kind::Bytes: return Answer{r.bytes, 0};
            case Rule::Kind::Late: {
                // A late rule still runs the normal answer, so any write the command makes takes
                // effect. Silence and Bytes rules never reach normalAnswer, so they change
                // nothing.
                std::optional<Answer> a = normalAnswer(command);
                if (a) a->delayMs += r.delayMs;
                return a;
            }
        }
    }
    return normalAnswer(command);
}

std::optional<SimSensor::Answer> SimSensor::normalAnswer(std::string_view command) {
    // While the loader runs nothing answers. The shortest command, such as "0!" or "?!", has two
    // characters.
    if (inLoader || command.size() < 2 || command.back() != '!') return std::nullopt;
    const char to = command[0];
    // The body drops the address and the trailing '!', so "4X9 y!" gives "X9 y".
    std::string_view body = command.substr(1, command.size() - 2);
    const std::string self(1, address);
    const std::string end = "\r\n";

    // The address change names the sensor's current address, never the wildcard.
    if (body.size() == 2 && body[0] == 'A') {
        if (to != address) return std::nullopt;
        address = body[1];
        writes.push_back(std::string("A:") + address);
        // The reply carries the new address: "0A4!" stores 4, logs "A:4" and answers "4\r\n".
        return Answer{std::string(1, address) + end};
    }
    if (to != '?' && to != address) return std::nullopt;

    if (body.empty()) return Answer{self + end};
    if (body == "I") return Answer{self + identificationText() + end};
    if (body == "X8") {
        // A type of 0 means none and is answered with the bare address.
        if (type == 0) return Answer{self + end};
        return Answer{self + " " + static_cast<char>(type) + end};
    }
    if (body == "X4") return Answer{self + (x4.empty() ? "" : " " + x4) + end};
    if (body == "Xa") return Answer{self + (xa.empty() ? "" : " " + xa) + end};
    // Whatever follows X5 is taken, including nothing, so "0X5!" clears x4.
    if (StartsWith(body, "X5")) {
        x4 = std::string(body.substr(2));
        writes.push_back("X5:" + x4);
        return Answer{self + "OK" + end};
    }
    if (StartsWith(body, "Xb")) {
        xa = std::string(body.substr(2));
        writes.push_back("Xb:" + xa);
        return Answer{self + "OK" + end};
    }
    // Only one type character after "X9 " is accepted; "0X9 yz!" falls through unanswered.
    if (body.size() == 4 && StartsWith(body, "X9 ")) {
        type = static_cast<uint8_t>(body[3]);
        writes.push_back(std::string("X9:") + body[3]);
        return Answer{self + "OK" + end};
    }
    if (body == "post") return Answer{self + post + end};
    if (body == "B") {
        if (!hasLoader) return Answer{self + "No BSL" + end};
        // The jump to the loader gives no answer, and normalAnswer stays silent until something
        // clears inLoader.
        inLoader = true;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace sim
