// libFuzzer's target: any bytes as the command tail DOS stores, run through
// the whole core on the fake DOS, and each step of the reading on its own,
// held to the model with no tolerance: the number text, the double's bits,
// the floor's, the single's, and what the run shows (the player patched, the
// range message, the report of Overflow). The first tail where they part is
// printed, and the run stops there.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/number_model.h"
#include "main/player_number.h"
#include "unit/support.h"

namespace {

using model::Outcome;

const std::string range_line = facts::range_line;
const std::vector<uint8_t> save = support::noise(facts::save_size, 27);

// Bytes as they could be typed: printable ones as they are, others as \xNN.
std::string shown(const std::string& tail) {
    std::string out;
    for (unsigned char c : tail) {
        if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

// What the core did with `tail`, told as an outcome, or the oddity in `odd`.
// The range message goes to standard output, a report to the console.
Outcome core_outcome(const std::string& tail, std::string* odd) {
    fake::Machine& m = support::redirected(save);
    m.tail = tail;
    const int status = fake::run();
    const bool unchanged = m.file == save;
    if (status == 0 && m.stdout_file.empty() && m.console.empty()) {
        for (int player = 0; player < 4; ++player) {
            if (m.file == support::patched(save, player)) return {Outcome::Kind::player, player};
        }
        *odd = "status 0, nothing shown, but the save file not one player's patch";
        return {};
    }
    if (status == 0 && m.stdout_file == range_line && m.console.empty() && unchanged) {
        return {Outcome::Kind::range_message, 0};
    }
    if (status == 255 && m.stdout_file.empty() && unchanged &&
        m.console == support::report("Overflow", report::step::store_player_number)) {
        return {Outcome::Kind::overflow, 0};
    }
    *odd = "status " + std::to_string(status) + ", standard output \"" + shown(m.stdout_file) +
           "\", console \"" + shown(m.console) + "\"" +
           (unchanged ? "" : ", the save file changed");
    return {};
}

uint64_t bits(Double d) {
    return uint64_t{d.limb[3]} << 48 | uint64_t{d.limb[2]} << 32 | uint64_t{d.limb[1]} << 16 |
           d.limb[0];
}

std::string hex(uint64_t bits, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(bits));
    return text;
}

// The steps as the core takes them, told in the model's terms.
model::Reading core_steps(const std::string& tail, std::string* number_text) {
    const std::string command = model::command_tail(tail);
    Text text;
    text.length = static_cast<uint16_t>(command.size());  // 126 at most: it fits
    command.copy(text.chars, command.size());
    Text kept;
    keep_allowed_chars(text, literal("0123456789.-"), &kept);
    *number_text = std::string(kept.chars, kept.length);
    const Double value = leading_number_value(kept);
    const Double whole = floor_to_whole(value);
    Single single{};
    const bool stored = store_single(whole, &single);
    return {bits(value), bits(whole), stored, uint32_t{single.limb[1]} << 16 | single.limb[0], {}};
}

std::string steps(const std::string& number_text, const model::Reading& r,
                  const std::string& outcome) {
    return "number text \"" + shown(number_text) + "\", value " + hex(r.value, 16) + ", floor " +
           hex(r.floor, 16) + ", single " + (r.stored ? hex(r.single, 8) : "none") + "; " + outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string tail(reinterpret_cast<const char*>(data), size);
    std::string odd, core_text;
    const Outcome outcome = core_outcome(tail, &odd);
    const model::Reading core = core_steps(tail, &core_text);
    const model::Reading rule = model::reading(tail);
    const std::string rule_text = model::number_text(tail);
    if (odd.empty() && outcome == rule.outcome && core_text == rule_text &&
        core.value == rule.value && core.floor == rule.floor && core.stored == rule.stored &&
        (!rule.stored || core.single == rule.single)) {
        return 0;
    }
    std::fprintf(stderr,
                 "\nfirst divergence: the tail \"%s\"\n"
                 "  the core: %s\n"
                 "  the rule: %s\n",
                 shown(tail).c_str(),
                 steps(core_text, core, odd.empty() ? outcome.describe() : odd).c_str(),
                 steps(rule_text, rule, rule.outcome.describe()).c_str());
    std::abort();
}
