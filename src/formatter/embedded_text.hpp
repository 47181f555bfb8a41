// Text rules for script and style bodies handed to outside formatters: the
// dedent of a body, the scans for tokens that cannot be moved to another
// indentation or away from byte 0, and the reindent of a formatter's reply
// for its place between the start tag and the end tag. Pure functions over
// UTF-8 text; none fails, each allocates only its result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formatter/plan.hpp"

namespace zelto::formatter {

// Newlines normalised to LF, leading and trailing blank lines dropped, the
// common SPACE/TAB indentation removed; never ends with LF.
[[nodiscard]] std::string dedent_embedded_body(std::string_view text);

// True when `text` holds a token that spans lines and keeps its white space
// (or whose line break the scan cannot rule out), so that indenting its
// lines differently would change the program or style sheet. `language` is
// JavaScript or Css; AlternateOrDynamic reads as JavaScript.
[[nodiscard]] bool contains_unsafe_multiline_token(std::string_view text, EmbeddedLanguage language) noexcept;

// True when `text` begins with a marker that only means something at byte 0:
// a byte-order mark, "@charset" (CSS, any case) or "#!" (JavaScript).
[[nodiscard]] bool starts_with_position_sentinel(std::string_view text, EmbeddedLanguage language) noexcept;

// A reply dedented and laid out between the tags: `newline`, every line
// indented by `indentation` columns, `newline`, then `indentation` - 2 for the
// end tag, each indentation starting with `prefix` (see append_indentation).
// A blank reply gives the empty text.
[[nodiscard]] std::string reindent_embedded_output(std::string_view text, std::uint64_t indentation,
                                                   std::string_view newline, std::string_view prefix = {});

}  // namespace zelto::formatter
