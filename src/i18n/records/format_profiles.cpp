/*
 * Writes the single members of the number and percent input objects, using a flag that the caller
 * keeps from one member to the next.
 */
#include "i18n/records/format_profiles.hpp"

namespace zelto::i18n {

namespace json = platform::json;

namespace {
template <class E>
void write_enum_member(json::Writer& w, bool& has_members, std::string_view key, E value) {
    if (has_members) w.raw(',');
    w.key(key);
    json::write_value(w, value);
    // Set after the write, so the first member gets no comma and later ones do.
    has_members = true;
}
}  // namespace

void write_number_input_profile_json(json::Writer& w, bool& has_members, NumberNotation notation) {
    write_enum_member(w, has_members, "notation", notation);
}

void write_percent_input_profile_json(json::Writer& w, bool& has_members, PercentAffix affix) {
    write_enum_member(w, has_members, "affix", affix);
}

}  // namespace zelto::i18n
