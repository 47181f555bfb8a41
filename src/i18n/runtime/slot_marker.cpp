/*
 * Makes the marker texts that stand for slots while a message is resolved. For each slot it draws
 * random bytes, forms a marker from them and the slot's name, and draws again while that marker
 * already occurs in a compiled text or an argument value. An accepted marker goes into the
 * arguments at once, so markers of later slots are checked against it too. The set of slot names
 * is also read here, and a mismatch between two sets is put into words.
 */
#include "i18n/runtime/slot_marker.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/format.hpp"
#include "i18n/common.hpp"
#include "i18n/locale_direction.hpp"
#include "platform/json/record.hpp"

namespace zelto::i18n {

namespace {

// Bounds the draws for one slot, so that a source which keeps repeating its bytes ends in an error
// and not in an endless loop.
constexpr int marker_attempts = 32;

std::string write_set(const SlotSet& set) {
    std::string out = "{";
    bool first = true;
    for (const std::string& name : set) {
        if (!first) out += ", ";
        first = false;
        out += quoted_form(name);
    }
    out += '}';
    return out;
}

// Only the texts are searched; the map's keys do not matter for a collision.
bool occurs_in_texts(const std::map<std::string, std::string>& texts, std::string_view marker) {
    for (const auto& [key, text] : texts)
        if (text.find(marker) != std::string::npos) return true;
    return false;
}

bool occurs_in_arguments(const ArgumentMap& args, std::string_view marker) {
    for (const auto& [name, arg] : args)
        if (arg.value.find(marker) != std::string::npos) return true;
    return false;
}

}  // namespace

zelto::expected<void, std::string> system_random(SlotRandom& out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // getrandom may return fewer bytes than asked for, so each call continues at `filled`
        // until the array is full.
        ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return zelto::unexpected(std::string(std::strerror(errno)));
        }
        filled += static_cast<std::size_t>(n);
    }
    return {};
}

std::string slot_marker(const SlotRandom& random, std::string_view slot_name) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "__ZELTO_SLOT_";
    // The full length: 13 for the prefix, 32 random digits, 1 underscore, 64 digest digits and 2
    // underscores make 112.
    out.reserve(112);
    for (std::uint8_t b : random) {
        // High half first, so the byte 0xa7 becomes "a7".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    out += '_';
    out += sha256_hex(slot_name);
    out += "__";
    return out;
}

zelto::expected<SlotSet, I18nError> read_slot_names(std::string_view slot_names_json) {
    auto names = platform::json::read_json<std::vector<std::string>>(slot_names_json);
    if (!names)
        return zelto::unexpected(
            I18nError::make("I18N_SLOT_NAMES_JSON", "invalid Slot-name set: " + names.error().display()));
    return SlotSet(std::make_move_iterator(names->begin()), std::make_move_iterator(names->end()));
}

I18nError slot_set_error(std::string_view output_id, const SlotSet& expected, const SlotSet& given) {
    return I18nError::make("I18N_SLOT_SET", base::format("message {} expected Slots {}, got {}", output_id,
                                                         write_set(expected), write_set(given)));
}

zelto::expected<std::map<std::string, std::string>, I18nError> make_slot_markers(
    const SlotSet& slots, const std::map<std::string, std::string>& compiled_texts, ArgumentMap& args,
    const RandomSource& random) {
    std::map<std::string, std::string> markers;
    for (const std::string& name : slots) {
        std::string marker;
        // Attempts 0 to 31 each draw a marker; the test at the top fails when attempt reaches 32.
        for (int attempt = 0;; ++attempt) {
            if (attempt == marker_attempts)
                return zelto::unexpected(
                    I18nError::make("I18N_SLOT_MARKER_COLLISION", "could not create a collision-free Slot marker"));
            SlotRandom bytes{};
            // A failing source ends the call at once; only collisions are tried again.
            if (auto ok = random(bytes); !ok)
                return zelto::unexpected(
                    I18nError::make("I18N_RANDOM", "could not create a Slot marker: " + ok.error()));
            marker = slot_marker(bytes, name);
            if (!occurs_in_texts(compiled_texts, marker) && !occurs_in_arguments(args, marker)) break;
        }
        // Copies the marker, so it has to come before the move into `markers` below. An argument
        // already under this name is replaced, and after a failure on a later slot `args` keeps
        // the markers added so far.
        args.insert_or_assign(name, TaggedArg{"slot", marker});
        markers.emplace(name, std::move(marker));
    }
    return markers;
}

}  // namespace zelto::i18n
