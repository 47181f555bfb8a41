#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <string>

#include "template/debug_form.hpp"
#include "template/parse_error.hpp"
#include "template/syntax_tree.hpp"

using namespace zelto::template_;

namespace {

Token tok(std::string s, std::uint64_t start = 0) {
    return Token{s, start, start + s.size(), {1, start + 1}};
}

// A chain of `depth` nested <div> bodies with a text at the bottom.
Template nested(std::size_t depth, const std::string& leaf) {
    Template t;
    t.elements.emplace_back(Text{tok(leaf)});
    for (std::size_t i = 0; i < depth; ++i) {
        NodeWithBody n;
        n.start_tag.name = tok("div");
        n.end_tag.name = tok("div");
        n.body = Shared<Template>(std::move(t));
        Template outer;
        outer.elements.emplace_back(Shared<Node>(Node(std::move(n))));
        t = std::move(outer);
    }
    return t;
}

}  // namespace

TEST(Shared, CopiesOnWriteOnlyWhenShared) {
    Shared<Template> a(Template{});
    Template* before = &a.make_mut();
    EXPECT_EQ(&a.make_mut(), before);  // unique: written in place
    Shared<Template> b = a;
    EXPECT_TRUE(a.same_as(b));
    b.make_mut().used_variables.push_back(tok("x"));
    EXPECT_FALSE(a.same_as(b));
    EXPECT_TRUE(a->used_variables.empty());
    EXPECT_EQ(b->used_variables.size(), 1u);
}

TEST(SharedList, ListsShareItemsAndNeverSeeEachOthersAppends) {
    SharedList<Token> body(std::vector<Token>{tok("a"), tok("b")});
    SharedList<Token> node;
    node.append(body);
    EXPECT_TRUE(node.same_as(body));  // taken over, not copied
    node.push_back(tok("c"));         // extends the shared items; the body still sees its two
    EXPECT_FALSE(node.same_as(body));
    EXPECT_EQ(body.size(), 2u);
    EXPECT_EQ(node, (std::vector<Token>{tok("a"), tok("b"), tok("c")}));
    // A second list over the same items extends them apart from the first.
    SharedList<Token> sibling = body;
    sibling.push_back(tok("x"));
    EXPECT_EQ(sibling, (std::vector<Token>{tok("a"), tok("b"), tok("x")}));
    EXPECT_EQ(node, (std::vector<Token>{tok("a"), tok("b"), tok("c")}));
    sibling.remove_if([](const Token& t) { return t.content == "a"; });
    EXPECT_EQ(sibling, (std::vector<Token>{tok("b"), tok("x")}));
    node.append(node);  // from its own buffer
    EXPECT_EQ(node.size(), 6u);
    node.append(std::vector<Token>{tok("d")});
    node.append(SharedList<Token>{});
    EXPECT_EQ(node.size(), 7u);
    EXPECT_EQ(body, (std::vector<Token>{tok("a"), tok("b")}));
    // Items that one list sees never move while another list grows: references
    // into a finished tree stay valid while the compiler extends lists of its own.
    SharedList<Token> seen(std::vector<Token>{tok("a"), tok("b")});
    const Token* first = &seen[0];
    SharedList<Token> grown = seen;
    for (int i = 0; i < 100; ++i) grown.push_back(tok("g"));
    EXPECT_EQ(&seen[0], first);
    EXPECT_EQ(grown.size(), 102u);
    // Equal contents compare equal whether shared or not; an empty list holds nothing.
    EXPECT_EQ(SharedList<Token>(std::vector<Token>{tok("a"), tok("b")}), body);
    EXPECT_EQ(SharedList<Token>(std::vector<Token>{}), SharedList<Token>{});
}

// A body opened at its container's end extends the container's buffer: the
// body's names, its node's and the container's stay one run of one buffer
// however far it grows, and a list that continues another widens it without
// copying. A list that does not end the buffer still copies.
TEST(SharedList, BodiesOpenedAtTheEndShareOneGrowingBuffer) {
    SharedList<Token> container(std::vector<Token>{tok("a")});
    const SharedList<Token> before = container;
    SharedList<Token>::BufferRef opened;
    SharedList<Token> body = container.tail(&opened);
    ASSERT_TRUE(opened);
    for (int i = 0; i < 100; ++i) body.push_back(tok("b"));  // grows past the first room
    SharedList<Token> node = body;
    node.append(std::vector<Token>{tok("n")});
    container.append(node);
    EXPECT_EQ(container.size(), 102u);
    EXPECT_EQ(container.buffer().get(), body.buffer().get());
    EXPECT_EQ(&container[1], &body[0]);  // widened, not copied
    EXPECT_EQ(container.back().content, "n");
    EXPECT_EQ(body.size(), 100u);
    // The body no longer ends the buffer: its own appends copy it.
    body.push_back(tok("x"));
    EXPECT_NE(body.buffer().get(), container.buffer().get());
    EXPECT_EQ(container.back().content, "n");
    // Sealed, the buffer keeps its items in place again.
    opened.seal();
    const Token* first = &container[0];
    SharedList<Token> grown = container;
    for (int i = 0; i < 300; ++i) grown.push_back(tok("g"));
    EXPECT_EQ(&container[0], first);
    EXPECT_EQ(container.size(), 102u);
    // Only a list that ends its buffer has a tail in it.
    EXPECT_FALSE(before.tail().buffer());
    EXPECT_EQ(before, (std::vector<Token>{tok("a")}));
}

TEST(TokenText, ViewsShareTheirTextAndOutliveItsOtherHolders) {
    TokenText whole;
    TokenText part;
    {
        TextRef source = TextRef::make("<p>hello</p>");
        whole = TokenText::in(source, source.text());
        part = TokenText::in(source, source.text().substr(3, 5));
        // Text from elsewhere is copied, not viewed.
        const std::string other = "hello";
        TokenText copy = TokenText::in(source, other);
        EXPECT_NE(copy.data(), part.data());
        EXPECT_EQ(copy, part);
    }
    EXPECT_EQ(part, "hello");
    EXPECT_EQ(part.data(), whole.data() + 3);  // one text, two views
    const TokenText inner = part.slice(1, 3);
    part = TokenText();
    whole = TokenText();
    EXPECT_EQ(inner, "ell");  // the slice alone keeps the text
    EXPECT_TRUE(TokenText("").empty());
}

// A token keeps the four numbers it was given, whether they follow from where
// its text lies in a source (then they are read from it) or not (kept with a
// copy of the text), through copies, moves and new places.
TEST(Token, KeepsItsNumbersWhetherTheyFollowFromItsTextOrNot) {
    const TextRef source = TextRef::make_source("<p>héllo</p>\nab");
    const TokenText view(source, source.text().substr(3, 6));  // "héllo" at 3
    const TokenText second_line(source, source.text().substr(14, 2));
    const TokenText empty_at_end(source, source.text().substr(16, 0));
    const TextRef plain = TextRef::make("<p>héllo</p>");
    const TokenText plain_view(plain, plain.text().substr(3, 6));
    const std::uint64_t big = std::uint64_t{1} << 40;
    struct Row {
        TokenText text;
        std::uint64_t start, end, line, column;
    };
    const Row rows[] = {
        {view, 3, 9, 1, 4},                      // a parsed token
        {second_line, 14, 16, 2, 1},             // a parsed token on the next line
        {empty_at_end, 16, 16, 2, 3},            // an empty parsed token
        {view, 3, 9, 1, 5},                      // a column that does not follow
        {view, 3, 9, 2, 4},                      // a line that does not follow
        {view, 0, 0, 0, 0},                      // all zero, viewing a source
        {plain_view, 3, 9, 1, 4},                // a view of a text that is no source
        {view, 4, 10, 1, 4},                     // start differs from where the text lies
        {view, 3, 8, 1, 4},                      // end differs from the text's length
        {view, 3, 9, big, 4},                    // line past 31 bits
        {view, 3, 9, 2, big},                    // column past 32 bits
        {TokenText("ab"), 0, 2, 1, 1},           // text of its own at 0
        {TokenText("ab"), 7, 9, 0, 0},           // text of its own elsewhere
        {TokenText(), 12, 12, 1, 13},            // empty, at a place
        {TokenText(), big, big, 1, 1},           // empty, past 32 bits
        {TokenText(), 0, 0, 0, 0},               // all zero
        {TokenText("x"), 5, 2, 0, 0},            // start after end
    };
    for (const Row& r : rows) {
        const Token t(r.text, r.start, r.end, {r.line, r.column});
        const auto check = [&](const Token& u) {
            EXPECT_EQ(u.content.view(), r.text.view());
            EXPECT_EQ(u.start_index(), r.start);
            EXPECT_EQ(u.end_index(), r.end);
            EXPECT_EQ(u.line_col(), (Token::LineCol{r.line, r.column}));
        };
        check(t);
        Token copy = t;
        check(copy);
        Token moved = std::move(copy);
        check(moved);
        Token assigned;
        assigned = moved;
        check(assigned);
        EXPECT_EQ(assigned, t);
        assigned.set_place(r.start + 1, r.end + 1, {r.line, r.column + 1});
        EXPECT_EQ(assigned.start_index(), r.start + 1);
        EXPECT_EQ(assigned.end_index(), r.end + 1);
        EXPECT_EQ(assigned.line_col().second, r.column + 1);
        EXPECT_NE(assigned, t);
    }
    EXPECT_TRUE(Token(view, 3, 9, {1, 4}).follows_source());
    EXPECT_FALSE(Token(view, 3, 9, {1, 5}).follows_source());
    EXPECT_EQ(sizeof(Token), 16u);
}

// A source reads the line and column of any offset as the parser counts them:
// lines at "\n" alone, columns in characters, also far along a long line of
// characters other than ASCII.
TEST(Token, ReadsItsLineAndColumnFromTheSource) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "é";
    text += "x\r\n";
    for (int i = 0; i < 10; ++i) text += "€";
    text += "y\rz";
    const TextRef source = TextRef::make_source(text);
    const auto at = [&](std::string_view part) {
        return Token::at_source(TokenText(source, source.text().substr(text.find(part), part.size()))).line_col();
    };
    EXPECT_EQ(at("x"), (Token::LineCol{1, 301}));
    EXPECT_EQ(at("\r\n"), (Token::LineCol{1, 302}));
    EXPECT_EQ(at("y"), (Token::LineCol{2, 11}));
    EXPECT_EQ(at("z"), (Token::LineCol{2, 13}));
    EXPECT_EQ(at("é"), (Token::LineCol{1, 1}));
    // Inside a character: the characters that start before it.
    EXPECT_EQ(Token::at_source(TokenText(source, source.text().substr(1, 1))).line_col(), (Token::LineCol{1, 2}));
}

// An attribute's optional tokens and quote keep "absent" apart from a token
// or character of zeros through copies, moves and assignments.
TEST(OptionalToken, AbsentIsNotAZeroToken) {
    OptionalToken none;
    OptionalToken zero = Token();
    EXPECT_FALSE(none.has_value());
    EXPECT_TRUE(zero.has_value());
    EXPECT_FALSE(none == zero);
    OptionalToken copied = none;
    OptionalToken moved = std::move(copied);
    EXPECT_FALSE(moved.has_value());
    EXPECT_TRUE(moved == none);
    OptionalToken boxed = Token{"v", 7, 99, {3, 4}};  // numbers that do not follow from the text
    moved = boxed;
    EXPECT_EQ(moved->end_index(), 99U);
    moved.reset();
    EXPECT_FALSE(moved.has_value());
    EXPECT_FALSE(OptionalChar().has_value());
    EXPECT_EQ(*OptionalChar(U'\0'), U'\0');
    EXPECT_EQ(OptionalChar(std::optional<char32_t>(U'"')).get(), std::optional<char32_t>(U'"'));
    EXPECT_EQ(sizeof(OptionalToken), sizeof(Token));
}

TEST(TreeArena, ValuesMadeInAParseOutliveItAndEachOther) {
    Shared<Template> kept;
    SharedList<Token> names;
    Shared<std::array<char, 20000>> big;  // too large to share a block: one of its own
    {
        TreeArenaScope scope;
        big = Shared<std::array<char, 20000>>(std::array<char, 20000>{'b'});
        Template t = nested(50, "leaf");
        names = SharedList<Token>({tok("a"), tok("b")});
        names.push_back(tok("c"));
        kept = std::get<NodeWithBody>(std::get<Shared<Node>>(t.elements[0]).get()).body;
    }
    // The rest of the tree is gone; what was kept still reads, and writes go to the heap.
    EXPECT_EQ(kept->elements.size(), 1U);
    EXPECT_EQ(names.size(), 3U);
    names.push_back(tok("d"));
    EXPECT_EQ(names.back().content, "d");
    kept.make_mut().elements.clear();
    EXPECT_EQ(big->front(), 'b');
}

// Blocks of a freed tree serve later parses on the thread that freed it, also
// when that is not the thread that parsed, and go back when the thread ends.
TEST(TreeArena, BlocksOfAFreedTreeServeTheNextParse) {
    auto parse_wide = [](const char* leaf) {
        TreeArenaScope scope;
        Template t;
        for (int i = 0; i < 400; ++i) t.elements.emplace_back(Shared<Node>(std::get<Shared<Node>>(nested(3, leaf).elements[0])));
        return t;
    };
    for (int round = 0; round < 3; ++round) {
        Template t = parse_wide("x");
        EXPECT_TRUE(t == parse_wide("x"));
        std::thread([t = std::move(t)]() mutable { t = Template(); }).join();
    }
    Template again = parse_wide("y");
    EXPECT_EQ(again.elements.size(), 400U);
    EXPECT_FALSE(again == parse_wide("x"));
}

// A list made from a finished range takes its room once (outgrown room stays
// carved in the arena); edits keep the order; copies are deep; a list made in
// a parse outlives it and grows on the heap after it.
TEST(TreeList, TakesItsRoomOnceEditsInOrderAndOutlivesTheParse) {
    auto contents = [](const TreeList<Token>& l) {
        std::string out;
        for (const Token& t : l) out += std::string(t.content.view()) + ",";
        return out;
    };
    TreeList<Token> kept;
    {
        TreeArenaScope scope;
        std::vector<Token> names{tok("a"), tok("b"), tok("c")};
        TreeList<Token> moved(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
        EXPECT_EQ(moved.capacity(), 3U);
        TreeList<Token> from_vector = std::vector<Token>{tok("x"), tok("y")};
        EXPECT_EQ(from_vector.capacity(), 2U);
        moved.insert(moved.begin() + 1, from_vector.begin(), from_vector.end());
        EXPECT_EQ(contents(moved), "a,x,y,b,c,");
        moved.erase(moved.begin(), moved.begin() + 2);
        EXPECT_EQ(contents(moved), "y,b,c,");
        moved.emplace_back(moved.front());  // an item of its own, while it grows
        kept = moved;
        moved.clear();
        EXPECT_EQ(contents(kept), "y,b,c,y,");
    }
    kept.push_back(tok("z"));
    EXPECT_EQ(contents(kept), "y,b,c,y,z,");
    EXPECT_EQ(kept, (std::vector<Token>{tok("y"), tok("b"), tok("c"), tok("y"), tok("z")}));
}

TEST(Template, EqualityComparesEveryLevel) {
    EXPECT_TRUE(nested(3, "a") == nested(3, "a"));
    EXPECT_FALSE(nested(3, "a") == nested(3, "b"));
    EXPECT_FALSE(nested(3, "a") == nested(4, "a"));

    Template with_fills = nested(2, "a");
    auto& node = std::get<NodeWithBody>(std::get<Shared<Node>>(with_fills.elements[0]).make_mut());
    std::get<NodeWithBody>(std::get<Shared<Node>>(node.body.make_mut().elements[0]).make_mut()).contains_fills = true;
    EXPECT_FALSE(with_fills == nested(2, "a"));

    Template other_comments = nested(1, "a");
    other_comments.comments.push_back(Comment{tok("{# c #}"), tok(" c ")});
    EXPECT_FALSE(other_comments == nested(1, "a"));

    NodeSelfClosing sc;
    Template a, b;
    a.elements.emplace_back(Shared<Node>(Node(sc)));
    b.elements.emplace_back(Shared<Node>(Node(NodeWithBody{})));
    EXPECT_FALSE(a == b);  // variants never equal
}

// Equality, copying and destruction of very deep trees use no deep recursion.
TEST(Template, DeepTreesCompareCopyAndFree) {
    const std::size_t depth = 200000;
    Template a = nested(depth, "leaf");
    Template b = nested(depth, "leaf");
    EXPECT_TRUE(a == b);
    Template c = nested(depth, "other");
    EXPECT_FALSE(a == c);
    Template copy = a;  // shares the bodies
    EXPECT_TRUE(copy == a);
}

TEST(ParseError, DiagnosticByKind) {
    ParseDiagnostic m = from_parse_error(TemplateParseError::message_only("Template is empty"));
    EXPECT_EQ(m.code, "zelto.parse.value");
    EXPECT_EQ(m.message, "Parse error: Template is empty");
    EXPECT_FALSE(m.start_index || m.end_index || m.start_line || m.start_column || m.end_line || m.end_column);

    TemplateParseError pos{TemplateParseErrorKind::grammar_position, " --> 1:5", 4, 99, 1, 5, {}, {}};
    ParseDiagnostic p = from_parse_error(pos);
    EXPECT_EQ(p.code, "zelto.parse.syntax");
    EXPECT_EQ(p.message, "Parse error:  --> 1:5");
    EXPECT_EQ(p.start_index, 4u);
    EXPECT_EQ(p.end_index, 4u);  // a position is an empty range
    EXPECT_EQ(p.end_line, 1u);
    EXPECT_EQ(p.end_column, 5u);

    TemplateParseError span{TemplateParseErrorKind::grammar_span, "r", 2, 9, 1, 3, 2, 4};
    ParseDiagnostic s = from_parse_error(span);
    EXPECT_EQ(s.start_index, 2u);
    EXPECT_EQ(s.end_index, 9u);
    EXPECT_EQ(s.start_column, 3u);
    EXPECT_EQ(s.end_line, 2u);
    EXPECT_EQ(s.end_column, 4u);
    span.end_line.reset();
    span.end_column.reset();
    ParseDiagnostic s2 = from_parse_error(span);
    EXPECT_EQ(s2.end_line, 1u);  // no end given: the start's
    EXPECT_EQ(s2.end_column, 3u);
    EXPECT_EQ(fmt_display(span), "Parse error: r");
}

TEST(DebugForm, EscapesTextAndCharacters) {
    struct Row {
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"plain it's", "\"plain it's\""},
        {std::string("\0\t\r\n\\\"", 6), "\"\\0\\t\\r\\n\\\\\\\"\""},
        {"\x1b\x7f", "\"\\u{1b}\\u{7f}\""},                 // Cc
        {"\xC2\xA0 x", "\"\\u{a0} x\""},                     // Zs other than the space
        {"e\xCC\x81", "\"e\\u{301}\""},                      // Grapheme_Extend
        {"\xE2\x80\x8B\xE2\x80\xA8", "\"\\u{200b}\\u{2028}\""},  // Cf, Zl
        {"\xEE\x80\x80", "\"\\u{e000}\""},                   // Co
        {"\xCD\xB8", "\"\\u{378}\""},                        // Cn (unassigned)
        {"\xC3\xA9\xF0\x9F\x98\x80", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
    };
    for (const Row& r : rows) {
        std::string out;
        append_debug_text(out, r.text);
        EXPECT_EQ(out, r.expected);
    }
    const std::pair<char32_t, std::string> chars[] = {
        {U'\'', "'\\''"}, {U'"', "'\"'"}, {U'x', "'x'"}, {U'\n', "'\\n'"}, {0x301, "'\\u{301}'"}};
    for (const auto& [c, expected] : chars) {
        std::string out;
        append_debug_char(out, c);
        EXPECT_EQ(out, expected);
    }
}
