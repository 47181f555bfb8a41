// Printer of the layout document: two linear passes measure every group's flat
// width and the text that must share a line with its end, a third writes.
#include "platform/python/layout_doc.hpp"

#include "base/utf8.hpp"

namespace zelto::platform::python {

namespace {

struct Measure {
    std::size_t first_line;  // characters up to the first line break
    bool multi_line;
};

Measure measure(std::string_view t) {
    std::size_t nl = t.find_first_of("\r\n");
    if (nl == std::string_view::npos) return {base::count_code_points(t), false};
    return {base::count_code_points(t, 0, nl), true};
}

// Characters after the last line break of a multi-line text.
std::size_t last_line_width(std::string_view t) {
    std::size_t nl = t.find_last_of("\r\n");
    return base::count_code_points(t, nl + 1, t.size());
}

}  // namespace

std::string print_doc(const LayoutDoc& doc, const DocPrintOptions& options) {
    const auto& cmds = doc.commands();
    const std::size_t n = cmds.size();
    constexpr std::size_t unbounded = static_cast<std::size_t>(-1) / 4;

    // Pass 1: flat width of each group (a line break inside makes it unbounded)
    // and the index of its end.
    std::vector<std::size_t> flat(n, 0), end_of(n, 0);
    {
        struct Open {
            std::size_t at, width;
            bool hard;
        };
        std::vector<Open> open;
        std::size_t top_width = 0;
        auto add = [&](std::size_t w) {
            if (open.empty()) top_width += w;
            else open.back().width += w;
        };
        auto harden = [&] {
            if (!open.empty()) open.back().hard = true;
        };
        for (std::size_t i = 0; i < n; ++i) {
            const DocCommand& c = cmds[i];
            switch (c.op) {
            case DocOp::text: {
                Measure m = measure(c.text);
                add(m.first_line);
                if (m.multi_line) harden();
                break;
            }
            case DocOp::space:
            case DocOp::line: add(1); break;
            case DocOp::break_parent:
            case DocOp::trailing_comment:
            case DocOp::own_line_comment:
            case DocOp::hard_line: harden(); break;
            case DocOp::group_begin: open.push_back({i, 0, false}); break;
            case DocOp::group_end: {
                if (open.empty()) break;
                Open g = open.back();
                open.pop_back();
                flat[g.at] = g.hard ? unbounded : g.width;
                end_of[g.at] = i;
                add(g.hard ? 0 : g.width);
                if (g.hard) harden();
                break;
            }
            default: break;
            }
        }
        (void)top_width;
    }
    // Pass 2: rest[i] is the width that follows position i on the same line
    // when every later group breaks.
    std::vector<std::size_t> rest(n + 1, 0);
    for (std::size_t i = n; i-- > 0;) {
        const DocCommand& c = cmds[i];
        switch (c.op) {
        case DocOp::text: {
            Measure m = measure(c.text);
            rest[i] = m.multi_line ? m.first_line : m.first_line + rest[i + 1];
            break;
        }
        case DocOp::space: rest[i] = 1 + rest[i + 1]; break;
        case DocOp::if_break: rest[i] = base::count_code_points(c.text) + rest[i + 1]; break;
        case DocOp::line:
        case DocOp::soft_line:
        case DocOp::trailing_comment:
        case DocOp::own_line_comment:
        case DocOp::hard_line: rest[i] = 0; break;
        default: rest[i] = rest[i + 1]; break;
        }
    }

    std::string out;
    std::size_t col = 0, indent = 0, line_start = 0;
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
    auto write = [&](std::string_view t) {
        if (pending) newline();
        out += t;
        Measure m = measure(t);
        col = m.multi_line ? last_line_width(t) : col + m.first_line;
        line_blank = false;
    };

    for (std::size_t i = 0; i < n; ++i) {
        const DocCommand& c = cmds[i];
        bool is_flat = flat_depth > 0;
        switch (c.op) {
        case DocOp::text: write(c.text); break;
        case DocOp::space:
            if (pending) newline();
            else write(" ");
            break;
        case DocOp::line:
            if (is_flat && !pending) write(" ");
            else newline();
            break;
        case DocOp::soft_line:
            if (!is_flat || pending) newline();
            break;
        case DocOp::if_break:
            if (!is_flat) write(c.text);
            break;
        case DocOp::group_begin: {
            bool fits = is_flat;
            if (!fits && flat[i] != unbounded) {
                std::size_t at = pending ? indent : col;
                fits = at + flat[i] + rest[end_of[i] + 1] <= options.width;
            }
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
    return out;
}

}  // namespace zelto::platform::python
