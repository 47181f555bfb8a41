// The rules that keep an element where it stands while the body holding it
// moves: where it would stand, how far right its body lets it go (its
// reach), and the columns at which its body's lines begin. The layout engine
// asks them before it writes a body's gaps; it alone includes this header
// (layout_engine.hpp is the entry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formatter/item_layout.hpp"
#include "formatter/layout_state.hpp"
#include "formatter/plan.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter {

// Where an element would stand, were it kept where it is, when its end tag
// begins a line: its start tag keeps its line's indentation as written (or,
// from the middle of a line, takes its end tag's), so that the two stay
// aligned.
struct KeptPlace {
    Indent indent;
    bool break_gap;  // false: it stays in the middle of its line, the gap before it as written
};

// Columns compared with where the lines of a body begin; the two ends stand
// for "no line" and "no column".
using Column = std::int64_t;
inline constexpr Column no_column_below = std::numeric_limits<Column>::min() / 4;
inline constexpr Column any_column = std::numeric_limits<Column>::max() / 4;

// The line of an element's end tag, which starts at `body_end`, its start tag
// at `start`: whether it is another line than the start tag's, and then its
// indentation as written.
struct EndLine {
    bool apart = false;
    Indent indent;
};
[[nodiscard]] EndLine end_tag_line(const ColumnMeter& columns, std::string_view source, std::uint64_t start,
                                   std::uint64_t body_end);

// A body the engine is laying out, as the carry rule reads it: its items up
// to the one in progress and what follows them.
struct OpenBody {
    const LayoutContext* ctx;
    ItemLayoutCache* cache;
    std::span<const template_::TemplateElement> items;
    // One per item: its span in ctx->text, its formatting state, its indent.
    const ByteSpan* spans;
    const std::uint8_t* enabled_at;
    const ItemIndent* indents;
    std::size_t next;         // the item after the one in progress
    std::uint64_t range_end;  // the body's end in ctx->text
    bool enclosed;            // an element's body, not the top level of a text
    bool moves_items;         // its layout writes a line break before each of its items
};

// The blanks that begin each line of a text, read once a walk, so that
// whether every line of a span begins with some blanks is answered without
// reading the span's lines again for each element that holds them.
class LineBlanks {
public:
    // Reads `source` unless it is the text last read.
    void read(std::string_view source);
    // The blanks that every line starting in [from, end) begins with, blanks
    // alone aside: a span of the first such line's. None: no such line.
    [[nodiscard]] std::optional<ByteSpan> shared(std::uint64_t from, std::uint64_t end) const;
    void clear(std::size_t text_bytes);

private:
    std::string_view source_;
    bool read_ = false;
    std::vector<std::uint64_t> starts_;  // of each line
    std::vector<std::uint32_t> blanks_;  // how many blanks begin it
    // Of each line that holds more than blanks, the first such line from it
    // on (the line count for none).
    std::vector<std::uint32_t> next_full_;
    // For a line holding more than blanks, how many of its leading blanks the
    // previous such line begins with too; blank lines hold the greatest value.
    // Levels of minimums over 2^k lines from each.
    std::vector<std::vector<std::uint32_t>> shared_;
};

// The blanks that several lines all begin with, as a span of the first
// one's. None: no line yet.
struct SharedBlanks {
    std::optional<ByteSpan> blanks;
    void add(std::string_view source, ByteSpan line_blanks);
    void add(std::string_view source, const SharedBlanks& other) {
        if (other.blanks) add(source, *other.blanks);
    }
};

// The questions one layout walk asks about kept places, each element's
// reach answered once a walk.
class KeptPlaces {
private:
    // What the layout of an element's body does with it placed at some column
    // after this pass, read before that body is laid out (see reach).
    struct Reach {
        // The greatest column the element may be placed at: its body moves
        // with it (a line break before its end tag, when that begins a line,
        // each of its items moved) and no line of its body that stays begins
        // left of it, unless it goes no further right than the line it stands
        // on (those lines no further left of it than they were).
        // no_column_below: none, it stays where it stands.
        Column fine_upto;
        // The least column at which a line of its body, or its end tag,
        // begins after this pass with the element where it stands: the lines
        // that its layout does not write. any_column: none.
        Column lowest;
        // As lowest, where its parent moves it with its body: then a line
        // break follows it, and nothing that follows its end tag is carried.
        Column lowest_moved = any_column;
        // As fine_upto, where a line break before an end tag before it carries
        // it to another column (carries_apart): its own layout may then keep
        // its body as written, for what follows its own end tag.
        Column fine_carried = no_column_below;
        // An element whose lines this pass writes all but its start tag's,
        // its body moved as a block, and whose elements on more than one line
        // are such elements too: none keeps its lines for a column, so under
        // a line indented by tabs only the blanks its lines begin with decide
        // whether it moves. Once the passes have laid its body out where it
        // stands, every line of it begins with `settled` (a span of the
        // source); a body whose lines begin so moves it in one pass.
        bool settles = false;
        ByteSpan settled{};
        // It settles only by a start tag across lines or a "fmt:" comment
        // inside it, its own or an element's inside it: a pass that reads its
        // lines as written keeps it until it settles, the bodies around it
        // as written, so the answer holds only where their other items would
        // stay as they are meanwhile (Steadiness).
        bool widened = false;
    };

    // An element whose reach is being read; the answer is put together as
    // its children are read.
    struct ReachFrame {
        const template_::Node* node;
        std::uint64_t key;
        std::uint64_t body_start;  // source positions
        std::uint64_t body_end;
        std::size_t words_at;      // its children's words and flags start there
        std::size_t next = 0;      // the child after the one looked at
        bool moves_body;           // its body is laid out as a block: each item moved, its end tag too
        bool end_begins_line;
        bool to_parent_moves;      // its parent moves it with its body (its answer counts for the parent's)
        // A line break before its end tag would carry what follows that tag
        // on its line to another column: its layout may then keep its body
        // as written (carries_apart), so its lines are read as staying.
        bool carries;
        Column line;               // the indentation of the line it stands on
        // Lines of its own body outside its children: all of them (its body
        // kept as written) and, of those, its end tag's; those that stay when
        // its body moves (inside comments).
        Column own_lines;
        Column end_line;
        Column staying;
        Column children_lowest = any_column;  // the least `lowest` of its children
        Column children_fine = any_column;    // for the children it moves: the least fine_upto - 2
        // Whether it settles (Reach::settles) as far as read; the blanks
        // before its start tag; those its own lines begin with up to
        // `segment` (its lines outside its children on more than one line,
        // those of its start tag as they settle), and those its children's
        // settle with; whether each of them settles under its blanks (its
        // body then moves where it stands).
        bool settles = false;
        ByteSpan written{};
        // The blanks its first line begins with and those of its lines that
        // stay as written while its body moves (in static values of its
        // start tag, from a "fmt: off" to its "on").
        ByteSpan fixed{};
        std::uint64_t span_end = 0;
        std::uint64_t segment = 0;
        SharedBlanks own{};
        SharedBlanks children{};
        bool children_under = true;
        bool widened = false;  // Reach::widened as far as read
        bool steady = true;    // the items of its body on one line are (Steadiness)
    };

public:
    // What the items of a body do while it stays as written, each laid out
    // where it stands, against the tabs its layout would indent them with:
    // whether each item on one line still begins with them after that
    // (or stays on its line), and how many items stand on more than one.
    struct Steadiness {
        bool one_line = true;
        std::size_t on_lines = 0;
    };

    // The working lists of a walk, which a thread keeps between walks.
    struct Lists {
        // Working lists of place: the words and gap comments of the body of
        // an element in the body being opened.
        std::vector<ItemLayout> inner_words;
        std::vector<const template_::Comment*> inner_comments;
        // Working lists of reach: a stack of the elements being asked
        // about, the words and directive flags of their children, and the
        // answers found so far in this walk, by element start and state.
        std::vector<ReachFrame> move_stack;
        std::vector<ItemLayout> move_words;
        std::vector<std::uint8_t> move_flags;
        std::unordered_map<std::uint64_t, Reach> moves;
        // What under_prefix reads: the blanks of the text's lines, and of
        // those of the foreseen text (PrefixLines::Foreseen).
        LineBlanks blanks;
        LineBlanks foreseen_blanks;
        // What holds_directive reads: how many of the template's comments
        // by start before each are directives, for the comments at
        // `directives_of`.
        std::vector<std::uint32_t> directives_before;
        const void* directives_of = nullptr;
        // Working list of tag_lines and steady_items: the words of a
        // nested template's items or of an item's body.
        std::vector<ItemLayout> body_words;
        // Emptied after a walk; room far beyond `text_bytes` goes back.
        void finish(std::size_t text_bytes);
    };

    KeptPlaces(LayoutState& state, Lists& lists);

    // Where an element stands after this pass when its body would place a
    // line break before it at `target` and the element cannot go there (its
    // Reach ends before `target`, or `target` starts with tabs that a line of
    // the element does not begin with): with its end tag beginning a line,
    // at its standing place; otherwise, when `may_stay`, where it stands (a
    // line of its body that stays would begin left of `target`). None: it is
    // placed as the other items of its body. `gap_start`: where the gap
    // before it starts.
    // `steady`: the body's Steadiness against `target` holds, the element
    // its only item on more than one line.
    std::optional<KeptPlace> place(const LayoutContext& ctx, ItemLayoutCache& cache, const template_::Node& node,
                                   ByteSpan span, std::uint64_t gap_start, bool enabled, bool reflow_inside,
                                   const Indent& target, bool may_stay, bool steady);
    // The Steadiness of the items of a body against the tabs `prefix` (a
    // body without one moves whatever they do).
    Steadiness steady_items(const LayoutContext& ctx, std::span<const template_::TemplateElement> items,
                            std::span<const ItemLayout> words, std::string_view prefix);
    // Whether a line break written before the end tag of the element in
    // progress in the innermost of `levels` open bodies (`body_at(level)`,
    // outermost 0), which ends at `from`, would carry onto its new line, at
    // `column`, an element that cannot stand there (as for place): what
    // follows that end tag up to the next line break, through the end tags
    // of the elements around it.
    bool carries_apart(std::size_t levels, const std::function<OpenBody(std::size_t)>& body_at, std::uint64_t from,
                       const Indent& column);

private:
    // The Reach of an element with a body, `enabled` its formatting state and
    // `span` its source span. Asked before the bodies inside are laid out, so
    // it reads their directives itself; walked without recursion, each
    // element answered once a walk.
    Reach reach(const LayoutContext& ctx, ItemLayoutCache& cache, const template_::Node& node, ByteSpan span,
                bool enabled, bool reflow_inside);
    // Reads the element alone. One whose body the layout leaves as written
    // throughout (`frozen`: its parent's is; or it is disabled, protected,
    // whitespace-sensitive or an open control-flow tag) is answered at once;
    // otherwise its frame is pushed with its children's words and directive
    // flags, and nothing is returned. `moved`: its parent moves it with its
    // body.
    std::optional<Reach> open_reach(const LayoutContext& ctx, ItemLayoutCache& cache, const template_::Node& node,
                                    ByteSpan span, bool enabled, bool reflow_inside, bool frozen, std::uint64_t key,
                                    bool moved);
    // Whether [start, end) of the source, both character boundaries, holds
    // a line break.
    bool spans_lines(std::uint64_t start, std::uint64_t end) const { return st_.columns.line_start(end) > start; }
    // The indentation of the line holding `pos` (a character boundary).
    Column line_indent(std::string_view source, std::uint64_t pos) const;
    // Whether the element spanning `span` may stand at `target` for the
    // tabs that `target` starts with: columns that count a tab as one
    // compare the lines that it stands on and holds with `target` at every
    // tab width only where those lines begin with the same blanks (a line
    // of blanks alone aside). One written on one line leaves no line behind.
    // The lines are read from `lines`, the source or one with its bytes
    // where they are in the source, whose blanks `blanks` reads.
    bool under_prefix(std::string_view source, ByteSpan span, const Indent& target) {
        return lines_under(blanks_, source, source, span, target);
    }
    bool lines_under(LineBlanks& blanks, std::string_view lines, std::string_view source, ByteSpan span,
                     const Indent& target);
    // Whether the element moves by `moves`, asked whether its lines begin
    // with the blanks of `target` as the pass's PrefixRule reads them; a
    // foreseen answer that moves it otherwise than its lines as written is
    // recorded in the plan.
    template <class Moves>
    bool moves_under(std::string_view source, ByteSpan span, const Indent& target, const Moves& moves);
    // Whether the text holds a tab or a form feed, without which no
    // indentation has a prefix and no element is asked whether it settles
    // (Reach::settles is then left unread).
    bool may_settle(std::string_view source);
    // Whether the layout of the body being read (its comments in
    // inner_comments_, its words in inner_words_, `flags` its items') writes
    // the line of each of its items where it moves them, but for the lines
    // from a "fmt: off" to its "fmt: on", whose blanks it adds to `lines`:
    // no "fmt: off" left open, and an item seen on its edges that formatting
    // reaches and no "fmt: skip" names, without which the body stays as
    // written.
    bool body_lines(const LayoutContext& ctx, std::span<const std::uint8_t> flags, SharedBlanks& lines);
    // Whether each line that the start tag `tag` begins past its own line,
    // whose blanks before the tag are `written`, is written from that line
    // (in the gaps between its attributes or a nested template's items) or
    // kept as written (inside a static value, its blanks then added to
    // `lines`).
    bool tag_lines(const LayoutContext& ctx, const template_::HtmlStartTag& tag, std::string_view written,
                   SharedBlanks& lines);
    // Whether a "fmt:" directive of the context starts inside `span`
    // (source positions): what records protected ranges later in the walk.
    bool holds_directive(const LayoutContext& ctx, ByteSpan span);
    // Whether an element whose lines do not all begin with the prefix of
    // `target` does once its body settles where it stands, so that the
    // passes would move it to `target` (Reach::settles), and its reach allows
    // that column; `steady` as for place. Asked only of an element of the
    // template's own text. The directives of the bodies inside it, recorded
    // later in the walk, change no answer read with its reach: they protect
    // the gaps of those bodies and the items they name, whose reach is read
    // under a key of its own.
    bool settles_under(const LayoutContext& ctx, ItemLayoutCache& cache, const template_::Node& node, ByteSpan span,
                       bool enabled, bool reflow_inside, const Indent& target, bool steady);
    // Whether an item on one line (`node` when an element, `word` its word,
    // `span` its span) laid out where it stands still begins with `prefix`
    // or stays on its line: a short element holding only text, with static
    // attributes and no comment in its start tag.
    bool one_line_steady(const LayoutContext& ctx, const template_::Node* node, const ItemLayout& word, ByteSpan span,
                         std::string_view prefix);
    // The longest line on which such an element stays, far below the width.
    static constexpr std::uint64_t steady_line_bytes = 48;

    LayoutState& st_;
    std::vector<ItemLayout>& inner_words_;
    std::vector<const template_::Comment*>& inner_comments_;
    std::vector<ReachFrame>& move_stack_;
    std::vector<ItemLayout>& move_words_;
    std::vector<std::uint8_t>& move_flags_;
    std::unordered_map<std::uint64_t, Reach>& moves_;
    LineBlanks& blanks_;
    LineBlanks& foreseen_blanks_;
    std::vector<std::uint32_t>& directives_before_;
    const void*& directives_of_;
    std::vector<ItemLayout>& body_words_;
    std::optional<bool> tabbed_;  // may_settle's answer, once read
};

}  // namespace zelto::formatter
