// Slot markers of rich message resolution: each slot is filled with a random,
// collision-free marker text that the resolved message is later cut at, and
// the slot-name set that the caller passes is read and compared here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/message_args.hpp"

namespace zelto::i18n {

using SlotRandom = std::array<std::uint8_t, 16>;
// Fills the bytes, or returns the source's error description.
using RandomSource = std::function<zelto::expected<void, std::string>(SlotRandom&)>;

// The operating system's random source (getrandom, retried when interrupted).
[[nodiscard]] zelto::expected<void, std::string> system_random(SlotRandom& out);

// "__ZELTO_SLOT_" + 32 hex digits of `random` + "_" + SHA-256 hex of the name + "__".
[[nodiscard]] std::string slot_marker(const SlotRandom& random, std::string_view slot_name);

using SlotSet = std::set<std::string, std::less<>>;

// A JSON array of strings (white space around it allowed), as a set;
// I18N_SLOT_NAMES_JSON otherwise.
[[nodiscard]] zelto::expected<SlotSet, I18nError> read_slot_names(std::string_view slot_names_json);

// I18N_SLOT_SET "message {} expected Slots {}, got {}" (the output id as it is),
// each set written as {"a", "b"} in byte order.
[[nodiscard]] I18nError slot_set_error(std::string_view output_id, const SlotSet& expected, const SlotSet& given);

// Makes one marker per slot, in byte order of the names, and adds each as a
// "slot" argument to `args`. A marker that occurs in one of the compiled texts
// (artifact texts by locale) or in the value of any argument already in `args`
// is drawn again, at most 32 times per slot. Returns slot name to marker, or I18N_RANDOM /
// I18N_SLOT_MARKER_COLLISION.
[[nodiscard]] zelto::expected<std::map<std::string, std::string>, I18nError> make_slot_markers(
    const SlotSet& slots, const std::map<std::string, std::string>& compiled_texts, ArgumentMap& args,
    const RandomSource& random = system_random);

}  // namespace zelto::i18n
