/*
 * Tests a markup reader and writer against exact strings. For the reader, dump pulls events until
 * the end of input or the first error and flattens them into one line, so a table row can state a
 * whole parse. Name checking of end tags is off unless a row asks for it. The writer test emits
 * one piece of each form and compares the joined result.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/markup/reader.hpp"
#include "platform/markup/writer.hpp"

using namespace zelto::platform::markup;

namespace {

// One-line dump of the events: kind(content) separated by spaces, or the error.
std::string dump(std::string_view input, bool check = false) {
    // Indexed by the numeric value of EventKind, so the order here must follow the enumerators.
    static const char* const kinds[] = {"start", "empty", "end", "text", "cdata", "comment", "pi", "doctype", "eof"};
    Reader reader(input, {.check_end_names = check});
    std::string out;
    while (true) {
        auto ev = reader.next();
        // Events read before the failure stay in the result, so a row also shows how far the
        // reader got.
        if (!ev) return out + "!" + describe(ev.error());
        if (ev->kind == EventKind::end_of_input) return out;
        if (!out.empty()) out += ' ';
        out += kinds[static_cast<int>(ev->kind)];
        out += '(';
        out += ev->content;
        out += ')';
    }
}

}  // namespace

TEST(Reader, SplitsEvents) {
    struct Row {
        std::string_view input, events;
    };
    // Content is expected raw: "&amp;" stays undecoded. Script text runs to its own end tag,
    // matched without regard to case, so "<b</p>" inside it is text. An empty "<title/>" starts no
    // such run, and the "x" after it is ordinary text.
    const Row rows[] = {
        {"<a href='x>y'>t &amp; u</a >", "start(a href='x>y') text(t &amp; u) end(a)"},
        {"<br/><br />", "empty(br) empty(br )"},
        {"\xEF\xBB\xBFx", "text(x)"},
        {"<!--a--b--><![CDATA[<x>]]><?xml v?>", "comment(a--b) cdata(<x>) pi(xml v)"},
        {"<!doctype\n html><!DOCTYPE x [<!ENTITY a 'b'>]>", "doctype(html) doctype(x [<!ENTITY a 'b'>])"},
        {"1 < 2 <3 <", "text(1 < 2 <3 <)"},
        {"<script>a<b</p></SCRIPT>", "start(script) text(a<b</p>) end(SCRIPT)"},
        {"<style></style><title/>x", "start(style) end(style) empty(title) text(x)"},
        {"<textarea>a</textarea/>", "start(textarea) text(a) end(textarea/)"},
        // tags end where HTML ends them; "</" before a non-letter is text
        {"<a href=/x/><br/ ><p title=it's>", "start(a href=/x/) start(br/ ) start(p title=it's)"},
        {"<b></b title=\">\">", "start(b) end(b title=\">\")"},
        {"a</ b></></\xC3\xA9>c</", "text(a</ b></></\xC3\xA9>c</)"},
    };
    for (const Row& r : rows) EXPECT_EQ(dump(r.input), r.events) << r.input;
}

TEST(Reader, Errors) {
    struct Row {
        std::string_view input;
        bool check;
        std::string_view events;
    };
    // With checking off, "</a>" may close an open "b", and a tag left open at the end is no error,
    // but an end tag with nothing open still fails. Offsets are those of the markup's first byte:
    // "<a><b>" takes bytes 0 to 5, so "</a>" is reported at 6.
    const Row rows[] = {
        {"x</a>", false, "text(x)!ill-formed document: end tag '</a>' at byte 1 closes no open start tag"},
        {"<a><b></a>", true, "start(a) start(b)!ill-formed document: expected '</b>', but '</a>' was found at byte 6"},
        {"<a><b></a>", false, "start(a) start(b) end(a)"},
        {"<a title=\"x>", false, "!syntax error: unclosed tag at byte 0"},
        {"<!-->", false, "!syntax error: unclosed comment at byte 0"},
        {"<?>", false, "!syntax error: unclosed processing instruction at byte 0"},
        {"<!x>", false, "!syntax error: unknown markup after '<!' at byte 0; expected a comment, a CDATA section or a document type"},
        {"<!DOCTYPE \t>", false, "!ill-formed document: document type without a name at byte 0"},
    };
    for (const Row& r : rows) EXPECT_EQ(dump(r.input, r.check), r.events) << r.input;
}

TEST(Reader, LongNamesAreCutInMessages) {
    std::string input = "</" + std::string(100, 'n') + ">";
    // Of the 100 letters the message keeps 40 and marks the cut with "...".
    EXPECT_EQ(dump(input), "!ill-formed document: end tag '</" + std::string(40, 'n') + "...>' at byte 0 closes no open start tag");
}

TEST(Writer, Forms) {
    Writer w;
    // The second argument is joined directly to the name, so attribute text must bring its own
    // leading space.
    w.start_tag("a x", " v=\"\"");
    w.empty_tag("br", "");
    w.end_tag("a");
    // Text is written as given, so the caller must escape it first: "&amp;" does not become
    // "&amp;amp;".
    w.text("&amp;");
    w.cdata("c");
    w.comment("m");
    w.processing_instruction("p");
    w.doctype("html");
    EXPECT_EQ(std::move(w).take(), "<a x v=\"\"><br/></a>&amp;<![CDATA[c]]><!--m--><?p?><!DOCTYPE html>");
}
