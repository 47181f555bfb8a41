// Out-of-line steps of enumeration reading shared by every declared enumeration.
#include "platform/json/record.hpp"

namespace zelto::platform::json::detail {

bool read_variant_name(Reader& r, std::string_view& name) {
    int c = r.peek();
    if (c == '"') return r.read_string_view(name);
    if (c < 0) return r.fail_next("EOF while parsing a value");
    return r.invalid_type("variant identifier");
}

// After the name key of the object form: ':' null '}'.
bool finish_variant_object(Reader& r) {
    if (!r.colon()) return false;
    bool was_null = false;
    int c = r.peek();
    if (c < 0) return r.fail_next("EOF while parsing a value");
    if (c != 'n') return r.invalid_type("unit");
    if (!r.read_null_if_next(was_null)) return false;
    c = r.peek();
    if (c == '}') {
        r.close();
        return true;
    }
    // Placed at the offending byte, unlike the separator faults.
    if (c < 0) return r.fail("EOF while parsing an object");
    return r.fail("expected value");
}

}  // namespace zelto::platform::json::detail
