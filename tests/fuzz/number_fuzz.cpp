// libFuzzer's target: any bytes as the command tail DOS stores, run through
// the whole core on the fake DOS, and what the run shows (the player patched,
// the range message, the report of Overflow) held to the exact model. The
// first tail where they part is printed, and the run stops there.
//
// Where the exact value lies within the rule's 64-bit scaling error of
// halfway between two doubles, the other double's outcome passes too; the
// first such tail where the core takes it is printed once as a note. With
// QUELVAN_FUZZ_EXACT=1 in the environment, such a tail stops the run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/number_model.h"
#include "unit/support.h"

namespace {

using model::Outcome;

const std::string range_line = "PLEASE ENTER A VALID PLAYER NUMBER...\r\n";
const std::vector<uint8_t> save = support::noise(1144, 27);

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

bool exact_only;
bool edge_noted;

void tell(const char* what, const std::string& tail, const std::string& core,
          const std::string& rule) {
    std::fprintf(stderr,
                 "\n%s: the tail \"%s\"\n"
                 "  number text \"%s\"\n"
                 "  the core: %s\n"
                 "  the rule: %s\n",
                 what, shown(tail).c_str(), model::number_text(tail).c_str(), core.c_str(),
                 rule.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* setting = std::getenv("QUELVAN_FUZZ_EXACT");
    exact_only = setting && std::string(setting) == "1";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string tail(reinterpret_cast<const char*>(data), size);
    std::string odd;
    const Outcome core = core_outcome(tail, &odd);
    const model::Reading rule = model::reading(tail);
    if (odd.empty() && core == rule.exact) return 0;
    const std::string exact = "exactly, " + rule.exact.describe();
    if (odd.empty() && rule.edge && core == rule.across) {
        const std::string either = exact + "; within 2^-60 of halfway, " + rule.across.describe();
        if (exact_only) {
            tell("first divergence from the exact value", tail, core.describe(), either);
            std::abort();
        }
        if (!edge_noted) {
            tell("note, the rule's 64-bit scaling took the other double", tail, core.describe(),
                 either);
            edge_noted = true;
        }
        return 0;
    }
    tell("first divergence", tail, odd.empty() ? core.describe() : odd,
         rule.edge ? exact + "; within 2^-60 of halfway, " + rule.across.describe() : exact);
    std::abort();
}
