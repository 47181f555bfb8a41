// Layout document of the Python formatter: a flat stream of commands (texts,
// soft and hard breaks, groups, indentation, break-dependent texts, comments)
// printed against a line width. A group prints on one line when it fits,
// otherwise its breaks become line breaks; groups inside it decide on their own.
// The stream is flat (groups are begin/end pairs), so neither building nor
// printing recurses, whatever the nesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::platform::python {

enum class DocOp : std::uint8_t {
    text,            // `text`, written as it stands (may hold line breaks: multi-line strings)
    space,           // one blank; a line break right after a comment
    line,            // blank when the group is flat, line break when broken
    soft_line,       // nothing when flat, line break when broken
    if_break,        // `text` only when the group is broken (trailing commas)
    group_begin,
    group_end,
    indent_begin,    // breaks up to the matching end indent one more step
    indent_end,
    break_parent,    // the enclosing groups cannot be flat (magic trailing comma)
    trailing_comment,  // "  " + `text` at the end of the current line
    own_line_comment,  // `text` on a line of its own
    hard_line,       // a line break that is always taken (between statements)
};

struct DocCommand {
    DocOp op;
    bool multi_line = false;   // `text` holds a line break
    std::uint32_t width = 0;   // characters of `text` up to its first line break
    std::string_view text;     // must outlive the document's printing
};

class LayoutDoc {
public:
    void text(std::string_view t) { op(DocOp::text, t); }
    void op(DocOp o, std::string_view t = {});
    [[nodiscard]] const std::vector<DocCommand>& commands() const { return cmds_; }
    void clear() { cmds_.clear(); }

private:
    std::vector<DocCommand> cmds_;
};

struct DocPrintOptions {
    std::size_t width = 88;        // characters per line
    std::size_t indent_width = 2;  // spaces per indentation step
    std::string_view line_ending = "\n";
};

// Appends the printed document to `out`, which must end at the start of a
// line. Deterministic; blank lines never appear inside a group (a break on a
// line that holds only indentation reuses that line).
void print_doc(const LayoutDoc& doc, const DocPrintOptions& options, std::string& out);

}  // namespace zelto::platform::python
