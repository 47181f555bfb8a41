/*
 * Splits HTML/XML text into events, one per call, without copying: events hold views into the
 * input. next() first delivers a pending raw-text body, then plain text, and only when pos_ stands
 * on markup hands over to read_markup, which picks a branch by the byte after "<". The branches
 * move pos_ past what they consume but leave it alone on an error, so a repeated call reports the
 * same error. Start and end tags share open_count_ and, when end names are checked, open_names_.
 */
#include "platform/markup/reader.hpp"

#include <cstring>

#include "base/format.hpp"
#include "platform/markup/html_text.hpp"
#include "platform/markup/tag_reader.hpp"

namespace zelto::platform::markup {

namespace {

using zelto::unexpected;
constexpr std::size_t npos = std::string_view::npos;

// A name in a message: long names are cut on a character boundary, so one
// broken tag cannot make a megabyte-long message.
std::string shown_name(std::string_view name) {
    constexpr std::size_t max_shown = 40;
    if (name.size() <= max_shown) return std::string(name);
    // The name is longer than 40 bytes here, so name[cut] is in range. Stepping back over
    // continuation bytes keeps a character whole: if a three-byte one fills bytes 39 to 41, cut
    // drops from 40 to 39.
    std::size_t cut = max_shown;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    std::string out(name.substr(0, cut));
    out += "...";
    return out;
}

std::string_view trim_trailing_space(std::string_view s) noexcept {
    while (!s.empty() && is_html_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// The result owns its text, but the names in the error are views, so the reader's input must still
// be alive during this call.
std::string describe(const Error& e) {
    using base::format;
    switch (e.kind) {
        case ErrorKind::unclosed_tag: return format("syntax error: unclosed tag at byte {}", e.offset);
        case ErrorKind::unclosed_comment: return format("syntax error: unclosed comment at byte {}", e.offset);
        case ErrorKind::unclosed_cdata: return format("syntax error: unclosed CDATA section at byte {}", e.offset);
        case ErrorKind::unclosed_doctype: return format("syntax error: unclosed document type at byte {}", e.offset);
        case ErrorKind::unclosed_processing_instruction:
            return format("syntax error: unclosed processing instruction at byte {}", e.offset);
        case ErrorKind::unknown_bang_markup:
            return format(
                "syntax error: unknown markup after '<!' at byte {}; expected a comment, a CDATA section or a "
                "document type",
                e.offset);
        case ErrorKind::doctype_without_name:
            return format("ill-formed document: document type without a name at byte {}", e.offset);
        case ErrorKind::unmatched_end_tag:
            return format("ill-formed document: end tag '</{}>' at byte {} closes no open start tag",
                          shown_name(e.found), e.offset);
        case ErrorKind::mismatched_end_tag:
            return format("ill-formed document: expected '</{}>', but '</{}>' was found at byte {}",
                          shown_name(e.expected), shown_name(e.found), e.offset);
    }
    // Reached only when the kind is none of the listed enumerators.
    return format("syntax error: at byte {}", e.offset);
}

Reader::Reader(std::string_view input, ReaderSettings settings) noexcept : in_(input), settings_(settings) {
    // Offsets still count the skipped mark, so the first event after it has offset 3.
    if (in_.size() >= 3 && in_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
}

zelto::expected<Event, Error> Reader::next() {
    const std::size_t n = in_.size();
    // Tags may still be open here; that is no error, and open_count() tells the caller.
    if (pos_ >= n) return Event{EventKind::end_of_input, {}, {}, n};
    if (!raw_text_name_.empty()) {
        std::string_view name = raw_text_name_;
        // Cleared before the search so that the body is delivered once and the following call
        // reads the end tag as markup. An empty body gives no text event: control falls through to
        // the loop below, which stops at that end tag at once.
        raw_text_name_ = {};
        std::size_t end = find_raw_text_end(in_, pos_, name);
        // Without a matching end tag, the rest of the input is the body.
        if (end == npos) end = n;
        if (end > pos_) {
            Event ev{EventKind::text, in_.substr(pos_, end - pos_), {}, pos_};
            pos_ = end;
            return ev;
        }
    }
    // Text runs up to the next "<" that starts markup; any other "<" (before a
    // digit, a space, at the very end) is text, as HTML reads it, so a comparison
    // in text is not taken for a tag. A "</" before anything but a letter is no
    // end tag: it is kept as text through the first ">".
    std::size_t at = pos_;
    while (true) {
        const void* hit = std::memchr(in_.data() + at, '<', n - at);
        if (!hit) {
            at = n;
            break;
        }
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - in_.data());
        if (at + 1 < n) {
            char c = in_[at + 1];
            if (c == '!' || c == '?' || is_ascii_letter(c) || (c == '/' && starts_end_tag(in_, at))) break;
            if (c == '/') {
                // For "a</3>b<i>", the search resumes at "b" and the text event becomes "a</3>b".
                std::size_t close = in_.find('>', at + 2);
                at = close == npos ? n : close + 1;
                if (at == n) break;
                continue;
            }
        }
        ++at;
    }
    if (at > pos_) {
        Event ev{EventKind::text, in_.substr(pos_, at - pos_), {}, pos_};
        pos_ = at;
        return ev;
    }
    // Only the markup break above leaves at equal to pos_, and it has checked that a byte follows
    // the "<", so read_markup may index pos_ + 1.
    return read_markup();
}

zelto::expected<Event, Error> Reader::read_markup() {
    switch (in_[pos_ + 1]) {
        case '!': return read_bang();
        case '/': return read_end_tag();
        case '?': {
            std::size_t start = pos_;
            std::size_t close = in_.find("?>", pos_ + 2);
            if (close == npos) return unexpected(Error{ErrorKind::unclosed_processing_instruction, start});
            pos_ = close + 2;
            return Event{EventKind::processing_instruction, in_.substr(start + 2, close - start - 2), {}, start};
        }
        default: return read_start_tag();
    }
}

zelto::expected<Event, Error> Reader::read_bang() {
    const std::size_t start = pos_;
    std::string_view rest = in_.substr(start);
    if (rest.starts_with("<!--")) {
        std::size_t close = in_.find("-->", start + 4);
        if (close == npos) return unexpected(Error{ErrorKind::unclosed_comment, start});
        pos_ = close + 3;
        return Event{EventKind::comment, in_.substr(start + 4, close - start - 4), {}, start};
    }
    if (rest.starts_with("<![CDATA[")) {
        std::size_t close = in_.find("]]>", start + 9);
        if (close == npos) return unexpected(Error{ErrorKind::unclosed_cdata, start});
        pos_ = close + 3;
        return Event{EventKind::cdata, in_.substr(start + 9, close - start - 9), {}, start};
    }
    if (rest.size() >= 9 && equals_ascii_ci(rest.substr(2, 7), "doctype")) {
        // Brackets nest, so an internal subset's declarations stay inside.
        std::size_t depth = 1;
        // Depth 1 stands for the declaration's own "<". In "<!DOCTYPE a [<!ELEMENT b ANY>]>" it
        // rises to 2 at the inner "<", returns to 1 at the first ">" and reaches 0 at the last.
        std::size_t i = start + 9;
        for (; i < in_.size(); ++i) {
            if (in_[i] == '<') {
                ++depth;
            } else if (in_[i] == '>' && --depth == 0) {
                break;
            }
        }
        if (i >= in_.size()) return unexpected(Error{ErrorKind::unclosed_doctype, start});
        std::size_t body = start + 9;
        while (body < i && is_html_space(in_[body])) ++body;
        // Nothing but white space lay between the keyword and the closing ">".
        if (body == i) return unexpected(Error{ErrorKind::doctype_without_name, start});
        pos_ = i + 1;
        return Event{EventKind::doctype, in_.substr(body, i - body), {}, start};
    }
    return unexpected(Error{ErrorKind::unknown_bang_markup, start});
}

zelto::expected<Event, Error> Reader::read_end_tag() {
    const std::size_t start = pos_;
    const TagBounds tag = read_tag(in_, start + 2);
    if (!tag.is_closed) return unexpected(Error{ErrorKind::unclosed_tag, start});
    // Drops the two opening bytes and the final ">": "</p >" has end 5, so two bytes, "p ", are
    // taken and trimmed to "p". Attributes or a "/" after the name stay in this text, while
    // tag.name leaves them out.
    std::string_view text = trim_trailing_space(in_.substr(start + 2, tag.end - 1 - start - 2));
    if (open_count_ == 0) return unexpected(Error{ErrorKind::unmatched_end_tag, start, {}, text});
    if (settings_.check_end_names) {
        // The list grows and shrinks together with open_count_ while names are checked, so the
        // zero test above also guarantees that back() has an element.
        std::string_view expected = open_names_.back();
        if (expected != tag.name) return unexpected(Error{ErrorKind::mismatched_end_tag, start, expected, text});
        open_names_.pop_back();
    }
    --open_count_;
    pos_ = tag.end;
    return Event{EventKind::end_tag, text, tag.name, start};
}

zelto::expected<Event, Error> Reader::read_start_tag() {
    const std::size_t start = pos_;
    const TagBounds tag = read_tag(in_, start + 1);
    // A quoted value that is never closed also ends here, because read_tag then runs to the end of
    // the input.
    if (!tag.is_closed) return unexpected(Error{ErrorKind::unclosed_tag, start});
    pos_ = tag.end;
    // Removes "<" and ">", and the "/" too when self-closing: "<p>" gives 3 - 2 = 1 byte, "<br/>"
    // gives 5 - 3 = 2.
    std::string_view content = in_.substr(start + 1, tag.end - start - (tag.is_self_closing ? 3 : 2));
    // Returns before the bookkeeping below: an empty tag expects no end tag, and even a
    // self-closed script starts no raw-text body.
    if (tag.is_self_closing) return Event{EventKind::empty_tag, content, tag.name, start};
    ++open_count_;
    if (settings_.check_end_names) open_names_.push_back(tag.name);
    // Makes the next call treat what follows as a body. The name is kept as written, since the
    // search for its end tag ignores ASCII case.
    if (is_raw_text_element(tag.name)) raw_text_name_ = tag.name;
    return Event{EventKind::start_tag, content, tag.name, start, tag.ends_with_empty_value,
                 tag.ends_with_unquoted_value};
}

}  // namespace zelto::platform::markup
