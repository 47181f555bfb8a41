// Pull reader of HTML/XML markup events over UTF-8 bytes, with the fixed settings
// that rendered HTML is read with; writer.hpp writes the events back. It checks
// only what it needs to split events: no entity decoding, no attribute checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zelto::platform::markup {

enum class EventKind : std::uint8_t {
    start_tag,               // <name attrs>
    empty_tag,               // <name attrs/>
    end_tag,                 // </name>
    text,                    // character data, entity and character references included
    cdata,                   // <![CDATA[content]]>
    comment,                 // <!--content-->
    processing_instruction,  // <?content?>, the XML declaration included
    doctype,                 // <!DOCTYPE content>
    end_of_input,
};

// One event. Views point into the reader's input, which must outlive them.
struct Event {
    EventKind kind = EventKind::end_of_input;
    // start_tag: the text between "<" and ">"; empty_tag: the same without the
    // final "/"; end_tag: the name (the text after "</", trailing white space
    // removed); text: the bytes as read; cdata, comment, processing_instruction:
    // the text between the delimiters; doctype: the text after the keyword and
    // the white space that follows it.
    std::string_view content;
    // start_tag, empty_tag and end_tag: the name, up to the first white space,
    // "/" or ">".
    std::string_view name;
    std::size_t offset = 0;  // of the event's first byte
    // start_tag and empty_tag: the last attribute is `name=` with an empty
    // value, so text added after the tag's own would be read as that value.
    bool ends_with_empty_value = false;
    // start_tag: the last attribute's value is unquoted and ">" follows it
    // directly, so a "/" written before the ">" would be read as part of it.
    bool ends_with_unquoted_value = false;
};

enum class ErrorKind : std::uint8_t {
    unclosed_tag,
    unclosed_comment,
    unclosed_cdata,
    unclosed_doctype,
    unclosed_processing_instruction,
    unknown_bang_markup,   // "<!" followed by neither "--", "[CDATA[" nor "DOCTYPE"
    doctype_without_name,
    unmatched_end_tag,     // an end tag with no open start tag
    mismatched_end_tag,    // end-name check: `found` does not close `expected`
};

// Views point into the reader's input.
struct Error {
    ErrorKind kind;
    std::size_t offset;  // of the "<" of the offending markup
    std::string_view expected = {};
    std::string_view found = {};
};

// The message, beginning with "syntax error: " or "ill-formed document: ".
[[nodiscard]] std::string describe(const Error& e);

struct ReaderSettings {
    // End tag names must equal the open start tag's name byte for byte.
    bool check_end_names = false;
};

// Fixed behaviour: every start tag is tracked as open (void elements too) and
// each end tag closes the most recent one; an end tag with none open is an
// error; "/>" gives one empty_tag event; text is reported as it stands (a lone
// "&" is text); "--" inside comments is accepted; a UTF-8 byte-order mark at the
// start is skipped; the bodies of script, style, textarea and title are text up
// to their own end tag, so a "<" inside an inline script is not read as a tag.
// Tags end where tag_reader.hpp says; a "</" that opens no end tag is text.
class Reader {
public:
    Reader(std::string_view input, ReaderSettings settings) noexcept;

    // The next event; end_of_input once the input is consumed (and from then on).
    [[nodiscard]] zelto::expected<Event, Error> next();

    // Start tags seen and not yet closed by an end tag.
    [[nodiscard]] std::size_t open_count() const noexcept { return open_count_; }

private:
    zelto::expected<Event, Error> read_markup();
    zelto::expected<Event, Error> read_bang();
    zelto::expected<Event, Error> read_end_tag();
    zelto::expected<Event, Error> read_start_tag();

    std::string_view in_;
    std::size_t pos_ = 0;
    ReaderSettings settings_;
    std::size_t open_count_ = 0;
    std::vector<std::string_view> open_names_;  // kept only when end names are checked
    std::string_view raw_text_name_;            // non-empty right after a raw-text start tag
};

}  // namespace zelto::platform::markup
