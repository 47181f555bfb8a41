// Printer of the layout document: two linear passes measure every group's flat
// width and the text that must share a line with its end, a third writes.
#include "platform/python/layout_doc.hpp"

#include "base/utf8.hpp"

namespace zelto::platform::python {

namespace {

// Characters after the last line break of a multi-line text.
std::size_t last_line_width(std::string_view t) {
    std::size_t nl = t.find_last_of("\r\n");
    return base::count_code_points(t, nl + 1, t.size());
}

}  // namespace

void LayoutDoc::op(DocOp o, std::string_view t) {
    DocCommand c{o, false, 0, t};
    // One pass: characters are the bytes that are not UTF-8 continuation bytes.
    std::uint32_t width = 0;
    for (char ch : t) {
        if (ch == '\n' || ch == '\r') {
            c.multi_line = true;
            break;
        }
        width += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }
    c.width = width;
    cmds_.push_back(c);
}

void print_doc(const LayoutDoc& doc, const DocPrintOptions& options, std::string& out) {
    const auto& cmds = doc.commands();
    const std::size_t n = cmds.size();
    constexpr std::size_t unbounded = static_cast<std::size_t>(-1) / 4;

    // Per group, numbered in the order of their beginnings: its flat width
    // (unbounded when a line break is inside) and the width that follows its
    // end on the same line when every later group breaks.
    struct GroupInfo {
        std::size_t flat = 0, rest = 0;
    };
    std::vector<GroupInfo> groups;
    {
        struct Open {
            std::size_t ordinal, width;
            bool hard;
        };
        std::vector<Open> open;
        std::size_t top_width = 0;
        auto add = [&](std::size_t w) { (open.empty() ? top_width : open.back().width) += w; };
        auto harden = [&] {
            if (!open.empty()) open.back().hard = true;
        };
        for (const DocCommand& c : cmds) {
            switch (c.op) {
            case DocOp::text:
                add(c.width);
                if (c.multi_line) harden();
                break;
            case DocOp::space:
            case DocOp::line: add(1); break;
            case DocOp::break_parent:
            case DocOp::trailing_comment:
            case DocOp::own_line_comment:
            case DocOp::hard_line: harden(); break;
            case DocOp::group_begin:
                open.push_back({groups.size(), 0, false});
                groups.emplace_back();
                break;
            case DocOp::group_end: {
                if (open.empty()) break;
                Open g = open.back();
                open.pop_back();
                groups[g.ordinal].flat = g.hard ? unbounded : g.width;
                add(g.hard ? 0 : g.width);
                if (g.hard) harden();
                break;
            }
            default: break;
            }
        }
        // Backwards: `run` is the width from the current position to the next
        // possible line break.
        std::size_t run = 0, ordinal = groups.size();
        std::vector<std::size_t> after_end;
        for (std::size_t i = n; i-- > 0;) {
            const DocCommand& c = cmds[i];
            switch (c.op) {
            case DocOp::text: run = c.multi_line ? c.width : c.width + run; break;
            case DocOp::space: run += 1; break;
            case DocOp::if_break: run += c.width; break;
            case DocOp::line:
            case DocOp::soft_line:
            case DocOp::trailing_comment:
            case DocOp::own_line_comment:
            case DocOp::hard_line: run = 0; break;
            case DocOp::group_end: after_end.push_back(run); break;
            case DocOp::group_begin:
                --ordinal;
                if (!after_end.empty()) {
                    groups[ordinal].rest = after_end.back();
                    after_end.pop_back();
                }
                break;
            default: break;
            }
        }
    }

    std::size_t col = 0, indent = 0, line_start = out.size(), ordinal = 0;
    bool line_blank = true;  // the current line holds indentation only
    bool pending = false;    // a comment ended the line: the next item starts a new one
    std::size_t flat_depth = 0;
    std::vector<bool> modes;  // per open group: flat?

    auto newline = [&] {
        if (line_blank) {
            out.resize(line_start);  // reuse a line that holds indentation only
        } else {
            out += options.line_ending;
            line_start = out.size();
        }
        out.append(indent, ' ');
        col = indent;
        line_blank = true;
        pending = false;
    };
    auto write = [&](const DocCommand& c) {
        if (pending) newline();
        out += c.text;
        col = c.multi_line ? last_line_width(c.text) : col + c.width;
        line_blank = false;
    };
    const DocCommand blank{DocOp::text, false, 1, " "};

    for (const DocCommand& c : cmds) {
        bool is_flat = flat_depth > 0;
        switch (c.op) {
        case DocOp::text: write(c); break;
        case DocOp::space:
            if (pending) newline();
            else write(blank);
            break;
        case DocOp::line:
            if (is_flat && !pending) write(blank);
            else newline();
            break;
        case DocOp::soft_line:
            if (!is_flat || pending) newline();
            break;
        case DocOp::if_break:
            if (!is_flat) write(c);
            break;
        case DocOp::group_begin: {
            const GroupInfo& g = groups[ordinal++];
            bool fits = is_flat;
            if (!fits && g.flat != unbounded) fits = (pending ? indent : col) + g.flat + g.rest <= options.width;
            modes.push_back(fits);
            if (fits) ++flat_depth;
            break;
        }
        case DocOp::group_end:
            if (!modes.empty()) {
                if (modes.back()) --flat_depth;
                modes.pop_back();
            }
            break;
        case DocOp::indent_begin: indent += options.indent_width; break;
        case DocOp::indent_end: indent -= options.indent_width; break;
        case DocOp::break_parent: break;
        case DocOp::trailing_comment:
            out += "  ";
            out += c.text;
            line_blank = false;
            pending = true;
            break;
        case DocOp::own_line_comment:
            if (!line_blank) newline();
            out += c.text;
            line_blank = false;
            pending = true;
            break;
        case DocOp::hard_line:
            out += options.line_ending;
            line_start = out.size();
            col = 0;
            line_blank = true;
            pending = false;
            break;
        }
    }
    if (line_blank) out.resize(line_start);
}

}  // namespace zelto::platform::python
