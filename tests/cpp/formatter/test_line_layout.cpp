// Start tags and children laid out from the line they stand on: small inputs
// with their output and pass count, and the aims on the committed set of real
// pages (tests/fixtures/real_pages.tar.xz) and the parser's fuzz seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "formatter/driver.hpp"
#include "formatter/layout_pass.hpp"
#include "formatter/python_attribute.hpp"
#include "template/parser/parser.hpp"

using namespace zelto::formatter;
namespace fs = std::filesystem;

namespace {

struct Counted {
    zelto::Result<std::string, FormatterError> out;
    int passes;  // layout passes of one run until stable, the stable one included
};

// format_and_verify, counting its layout passes: two runs over the input,
// so a run of p passes makes 2p calls.
Counted format_counting(std::string_view source) {
    auto calls = std::make_shared<int>(0);
    auto guard = std::shared_ptr<const PythonGuard>(make_memo_python_guard());
    auto out = format_and_verify(source, [calls, guard](std::string_view text, const zelto::template_::Template& t) {
        ++*calls;
        return run_layout_pass(text, t, guard.get());
    });
    return {std::move(out), *calls / 2};
}

std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// The deepest indentation of any line, in characters of leading blanks.
std::size_t deepest_indent(std::string_view text) {
    std::size_t deepest = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        std::size_t blank = at;
        while (blank < end && (text[blank] == ' ' || text[blank] == '\t' || text[blank] == '\f')) ++blank;
        if (blank < end) deepest = std::max(deepest, blank - at);
        at = end + 1;
    }
    return deepest;
}

TEST(LineLayout, SmallInputs) {
    std::string links = "<p>";
    for (int i = 0; i < 25; ++i) links += "<a href=\"/docs/page-" + std::to_string(i) + ".html\">link " +
                                          std::to_string(i) + "</a> ";
    links += "</p>\n";
    struct Case {
        std::string input;
        std::string output;
        int passes;
    };
    const std::vector<Case> cases = {
        // Start tags after text or another tag keep their one-line form.
        {"<p>" + std::string(95, 'a') + "<span class=\"x\">b</span> c</p>", "", 1},
        {"<div>" + repeat("<i a></i>", 11) + "</div>", "", 1},
        {links, "", 1},
        // ... and break only for an attribute that holds a line break, from
        // the indentation of their line.
        {"<div>\n  <p>text <span title=\"a\nb\" id=\"x\">x</span></p>\n</div>\n",
         "<div>\n  <p>text <span\n    title=\"a\nb\"\n    id=\"x\"\n  >x</span></p>\n</div>\n", 2},
        // A tag that begins its line still breaks when it is too wide.
        {"<div>\n<p class=\"" + std::string(90, 'c') + "\" id=\"x\">t</p>\n</div>\n",
         "<div>\n  <p\n    class=\"" + std::string(90, 'c') + "\"\n    id=\"x\"\n  >t</p>\n</div>\n", 2},
        // Children are indented from the line on which their element starts.
        {"<table><col/><tbody><tr><td>a</td></tr></tbody></table>",
         "<table><col/><tbody>\n  <tr>\n    <td>a</td>\n  </tr>\n</tbody></table>", 2},
        {"<div>\n<p>Intro <ul><li>a</li></ul></p>\n</div>\n",
         "<div>\n  <p>Intro <ul>\n    <li>a</li>\n  </ul></p>\n</div>\n", 2},
        // ... also when the line begins inside an earlier tag or expression,
        // which the same pass lays out: a tag after text or another tag that
        // is written across lines takes the multi-line form at the
        // indentation of its line, so no line grows by joining it.
        {"<div>\n<p><a\n   href=\"x\">t</a> <ul><li>a</li></ul></p>\n</div>\n",
         "<div>\n  <p><a\n    href=\"x\"\n  >t</a> <ul>\n    <li>a</li>\n  </ul></p>\n</div>\n", 2},
        {"<div>\n      <p>x <span title=\"a\nb\">y</span> <ul><li>a</li></ul></p>\n</div>\n",
         "<div>\n  <p>x <span\n    title=\"a\nb\"\n  >y</span> <ul>\n    <li>a</li>\n  </ul></p>\n</div>\n", 2},
        {"<div><p>x {{ a +\n b }} <ul><li>a</li></ul></p></div>\n",
         "<div>\n  <p>x {{\n    a + b\n  }} <ul>\n    <li>a</li>\n  </ul></p>\n</div>\n", 2},
        // Written across lines, a tag after another tag or text takes the
        // multi-line form (on a line indented by tabs, after those tabs).
        {"<p><span class=\"aaaaaaaaaaaaaaaaaaaa\" title=\"b\"\n   data-x=\"c\">x</span></p>\n",
         "<p><span\n  class=\"aaaaaaaaaaaaaaaaaaaa\"\n  title=\"b\"\n  data-x=\"c\"\n>x</span></p>\n", 2},
        {"<div>\n  <p>\n\tRead <a href=\"x\"\n\t   title=\"y\">docs</a></p>\n</div>\n",
         "<div>\n  <p>\n\tRead <a\n\t  href=\"x\"\n\t  title=\"y\"\n\t>docs</a></p>\n</div>\n", 2},
        // A tag written across lines that begins its line is measured with the
        // rest of the line as the pass writes it: with its expressions
        // formatted, wider or narrower than written.
        {"<div\nclass=\"a\">" + std::string(71, 'a') + " {{x+y}}</div>\n",
         "<div\n  class=\"a\"\n>" + std::string(71, 'a') + " {{ x + y }}</div>\n", 2},
        {"<div\n>" + std::string(79, 'a') + " {{x+y}}</div>\n",
         "<div\n>" + std::string(79, 'a') + " {{ x + y }}</div>\n", 2},
        {"<div\n>" + std::string(77, 'a') + " {{x   +   y}}</div>\n",
         "<div>" + std::string(77, 'a') + " {{ x + y }}</div>\n", 2},
        // An element whose body stays as written keeps its place when a line
        // of that body would begin left of where it would go, and so does
        // the element holding it.
        {"<section>\n<p>Hello\n<b>world</b>\nagain</p>\n</section>\n", "", 1},
        {"<div>\n<ul>\n  <li>one\n  two</li>\n</ul>\n</div>\n", "", 1},
        {"<section>\n<p>Hello\n  <b>world</b></p>\n</section>\n", "<section>\n  <p>Hello\n  <b>world</b></p>\n</section>\n", 2},
        {"<div>\n  <span><ul>\n<li>a</li></ul><p>x\ny</p></span>\n</div>\n", "", 1},
        // So is a block expression in running text.
        {"<div>\n  <p>Hello {{\n name }}</p>\n</div>\n", "<div>\n  <p>Hello {{\n    name\n  }}</p>\n</div>\n", 2},
        // An expression of a nested template on the line of its start tag is
        // running text too: the tag's layout moves it, which must not break
        // it and then the tag.
        {"<p>Dear <b class=\"x\"\n z-t=\"<>Hello {{ first_name_of_the_user+middle_name_of_the_user+last_name }}!</>\">y</b>"
         "</p>\n",
         "<p>Dear <b\n  class=\"x\"\n  z-t=\"<>Hello {{ first_name_of_the_user + middle_name_of_the_user + last_name }}!"
         "</>\"\n>y</b></p>\n",
         2},
        {std::string(1, '\0') + "<div class=\x01\n\"a\" z-t=\"<>Hi b2!{{ namTTTTTzzz1zzzzzzzzzzzzzzzzzzzzzzzzzzz<TTTTT*TTTe }}"
                                "</>\">x {z y }}</div>",
         std::string(1, '\0') + "<div\n  class=\x01\n  \"a\"\n  z-t=\"<>Hi b2!{{ namTTTTTzzz1zzzzzzzzzzzzzzzzzzzzzzzzzzz < "
                                "TTTTT * TTTe }}</>\"\n>x {z y }}</div>",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Counted r = format_counting(c.input);
        ASSERT_TRUE(r.out.has_value()) << r.out.error().message;
        EXPECT_EQ(*r.out, c.output.empty() ? c.input : c.output);
        EXPECT_EQ(r.passes, c.passes);
    }
}

// Every file of a directory tree, by path.
std::vector<fs::path> files_below(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(e.path());
    std::ranges::sort(out);
    return out;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Refusals that the formatter owes the user for a template it cannot lay out
// (a misplaced formatter directive); any other refusal is a fault of the
// formatter on a template the parser accepts.
bool named_refusal(const FormatterError& e) { return e.kind == FormatErrorKind::Suppression; }

TEST(LineLayout, RealPagesAndParserSeeds) {
    const fs::path dir = fs::temp_directory_path() / ("zelto-real-pages-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string untar = "tar -xJf '" ZELTO_SOURCE_DIR "/tests/fixtures/real_pages.tar.xz' -C '" + dir.string() + "'";
    ASSERT_EQ(std::system(untar.c_str()), 0);
    std::vector<fs::path> inputs;
    for (const fs::path& p : files_below(dir))
        if (p.filename() != "MANIFEST") inputs.push_back(p);
    const std::size_t pages = inputs.size();
    ASSERT_GT(pages, 300u);
    for (const char* seeds : {"seed_parse_template", "seed_grammar"})
        for (const fs::path& p : files_below(fs::path(ZELTO_SOURCE_DIR) / "tests/fuzz/corpus" / seeds))
            inputs.push_back(p);

    std::vector<double> ratios;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string text = read_file(inputs[i]);
        if (!zelto::template_::parse_template(text)) continue;
        SCOPED_TRACE(inputs[i].string());
        Counted r = format_counting(text);
        if (!r.out) {
            EXPECT_TRUE(named_refusal(r.out.error())) << r.out.error().message;
            continue;
        }
        // A success has passed the driver's own second run over its output.
        const std::string& out = *r.out;
        EXPECT_LE(r.passes, 2);
        EXPECT_LE(deepest_indent(out), std::max<std::size_t>(120, deepest_indent(text)));
        if (i < pages && !text.empty()) ratios.push_back(static_cast<double>(out.size()) / text.size());
    }
    fs::remove_all(dir);
    ASSERT_FALSE(ratios.empty());
    std::ranges::sort(ratios);
    const double p90 = ratios[ratios.size() * 9 / 10];
    RecordProperty("size_ratio_median", std::to_string(ratios[ratios.size() / 2]));
    RecordProperty("size_ratio_p90", std::to_string(p90));
    RecordProperty("size_ratio_max", std::to_string(ratios.back()));
    EXPECT_LE(p90, 1.6);
}

}  // namespace
