// Python face of the submodule html_transform: mark_html and transform_html.
// Converts arguments, runs the plain C++ cores of src/browser/html and builds
// the result tuples; reader errors become ValueError.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/module.hpp"
#include "browser/html/mark_html.hpp"
#include "browser/html/transform_html.hpp"

namespace zelto::binding {

namespace {

// UTF-8 views of the call's texts. A str holding lone surrogates has no strict
// UTF-8 form: transform_html (strict) leaves the interpreter's UnicodeEncodeError,
// as every conversion of the binding layer does; mark_html, which never fails on
// its input, reads it through "surrogatepass" so that its bytes still pass
// through unchanged and come back as the same code points.
struct Utf8Texts {
    bool strict = false;
    std::vector<Ref> keep;  // encoded bytes of surrogate-holding strs
    bool has_surrogates = false;

    bool view(PyObject* str, std::string_view& out) {
        Py_ssize_t size = 0;
        if (const char* data = PyUnicode_AsUTF8AndSize(str, &size)) {
            out = std::string_view(data, static_cast<std::size_t>(size));
            return true;
        }
        if (strict || !PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
        PyErr_Clear();
        Ref bytes = Ref::steal(PyUnicode_AsEncodedString(str, "utf-8", "surrogatepass"));
        if (!bytes) return false;
        out = std::string_view(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
        keep.push_back(std::move(bytes));
        has_surrogates = true;
        return true;
    }

    [[nodiscard]] PyObject* to_str(std::string_view s) const {
        return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()),
                                    has_surrogates ? "surrogatepass" : nullptr);
    }
};

// The binding layer's refusals ("argument 'x': 'int' object cannot be cast as
// 'str'"); only the encoding of lone surrogates differs from read_text.
bool str_arg(const char* arg, PyObject* o, Utf8Texts& texts, std::string_view& out) {
    if (PyUnicode_Check(o)) return texts.view(o, out);
    cast_error(o, "str");
    reword_conversion_error(arg);
    return false;
}

// A sequence of str (a str itself is refused). `items` keeps the sequence's
// items alive while their views are used.
struct StrList {
    Ref items;
    std::vector<std::string_view> views;

    bool read(const char* arg, PyObject* o, Utf8Texts& texts) {
        if (!read_items(o, texts)) {
            reword_conversion_error(arg);
            return false;
        }
        return true;
    }

    bool read_items(PyObject* o, Utf8Texts& texts) {
        if (PyUnicode_Check(o)) {
            PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
            return false;
        }
        if (!PySequence_Check(o)) return cast_error(o, "Sequence");
        // A tuple of the items: a list could be changed (a finalizer run by the
        // collector while results are built) under the views kept into its items.
        items = PyTuple_CheckExact(o) ? Ref::borrow(o) : Ref::steal(PySequence_Tuple(o));
        if (!items) return false;
        Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
        PyObject** item = PySequence_Fast_ITEMS(items.get());
        views.resize(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (!PyUnicode_Check(item[i])) return cast_error(item[i], "str");
            if (!texts.view(item[i], views[static_cast<std::size_t>(i)])) return false;
        }
        return true;
    }

    // Appends the items to `list`: the str objects themselves, or a plain str
    // copy of an item of a str subclass.
    bool append_to(PyObject* list) const {
        Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
        PyObject** item = PySequence_Fast_ITEMS(items.get());
        for (Py_ssize_t i = 0; i < n; ++i) {
            Ref text = PyUnicode_CheckExact(item[i]) ? Ref::borrow(item[i]) : Ref::steal(PyUnicode_FromObject(item[i]));
            if (!text || PyList_Append(list, text.get()) < 0) return false;
        }
        return true;
    }
};

Ref list_of(const StrList& first, const StrList* second) {
    Ref list = Ref::steal(PyList_New(0));
    if (!list || !first.append_to(list.get()) || (second && !second->append_to(list.get()))) return {};
    return list;
}

const char* const mark_html_names[] = {"html", "root_attributes", "placeholder_attr"};
const ParamSpec mark_html_spec{"mark_html()", mark_html_names, 3, 3, 3};

// Code-point positions of ascending byte offsets into the UTF-8 form of a str,
// so that pieces of the result are cut from the str itself: copying within one
// str kind is much faster than decoding the bytes again.
class CodePointCursor {
public:
    CodePointCursor(std::string_view utf8, bool is_ascii) : s_(utf8), is_ascii_(is_ascii) {}

    Py_ssize_t at(std::size_t offset) {
        if (is_ascii_) return static_cast<Py_ssize_t>(offset);
        cp_ += static_cast<Py_ssize_t>((offset - byte_) - count_continuation(s_.data() + byte_, offset - byte_));
        byte_ = offset;
        return cp_;
    }

private:
    // Bytes 0x80 to 0xBF: those below -64 as signed bytes.
    static std::size_t count_continuation(const char* p, std::size_t n) noexcept {
        std::size_t count = 0;
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128i limit = _mm_set1_epi8(-64);
        while (n - i >= 16) {
            // Byte counters summed at most 255 times before they are folded.
            std::size_t rounds = std::min<std::size_t>((n - i) / 16, 255);
            __m128i acc = _mm_setzero_si128();
            for (std::size_t r = 0; r < rounds; ++r, i += 16) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                acc = _mm_sub_epi8(acc, _mm_cmplt_epi8(v, limit));
            }
            __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
            count += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
                     static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        }
#endif
        for (; i < n; ++i) count += (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80;
        return count;
    }

    std::string_view s_;
    bool is_ascii_;
    std::size_t byte_ = 0;
    Py_ssize_t cp_ = 0;
};

// Builds the marked pieces from the input str and the splice str (and the same
// text after the `""` that an empty attribute value before it needs).
class MarkedPieces {
public:
    MarkedPieces(PyObject* html, std::string_view utf8, PyObject* splice, PyObject* quoted_splice)
        : html_(html), cursor_(utf8, PyUnicode_IS_ASCII(html)), splice_(splice), quoted_splice_(quoted_splice) {}

    // The input from `from` to `to` (byte offsets, ascending across calls) with the
    // splice text at each splice of [first, last).
    Ref piece(std::size_t from, std::size_t to, const browser::Splice* first, const browser::Splice* last) {
        Py_ssize_t start = cursor_.at(from);
        if (first == last) return Ref::steal(PyUnicode_Substring(html_, start, cursor_.at(to)));
        Ref parts = Ref::steal(PyList_New(0));
        if (!parts) return {};
        for (; first != last; ++first) {
            Py_ssize_t cut = cursor_.at(first->at);
            Ref part = Ref::steal(PyUnicode_Substring(html_, start, cut));
            PyObject* added = first->after_empty_value ? quoted_splice_ : splice_;
            if (!part || PyList_Append(parts.get(), part.get()) < 0 || PyList_Append(parts.get(), added) < 0)
                return {};
            start = cut;
        }
        Ref tail = Ref::steal(PyUnicode_Substring(html_, start, cursor_.at(to)));
        if (!tail || PyList_Append(parts.get(), tail.get()) < 0) return {};
        Ref empty = Ref::steal(PyUnicode_FromStringAndSize("", 0));
        if (!empty) return {};
        return Ref::steal(PyUnicode_Join(empty.get(), parts.get()));
    }

private:
    PyObject* html_;
    CodePointCursor cursor_;
    PyObject* splice_;
    PyObject* quoted_splice_;
};

// The transformed HTML as a str, copied piece by piece from the input str and
// the literal texts. Null with an exception set on failure. Only input text that
// is ASCII is ever dropped (the delimiters and names of rewritten tags), so the
// output needs the wider of the input's kind and the literals' kinds; a leading
// byte-order mark, which is dropped too, is left to the caller.
PyObject* str_from_pieces(PyObject* html, std::string_view utf8, const browser::TransformedPieces& t,
                          const Utf8Texts& texts) {
    std::vector<Ref> literals;
    literals.reserve(t.literals.size());
    bool is_ascii = PyUnicode_IS_ASCII(html);
    int kind = PyUnicode_KIND(html);
    for (const std::string& text : t.literals) {
        Ref lit = Ref::steal(texts.to_str(text));
        if (!lit) return nullptr;
        is_ascii = is_ascii && PyUnicode_IS_ASCII(lit.get());
        kind = std::max<int>(kind, PyUnicode_KIND(lit.get()));
        literals.push_back(std::move(lit));
    }
    // Each literal's characters in the output's width, copied with memcpy.
    std::vector<std::string> wide(literals.size());
    for (std::size_t i = 0; i < literals.size(); ++i) {
        PyObject* lit = literals[i].get();
        Py_ssize_t len = PyUnicode_GET_LENGTH(lit);
        wide[i].resize(static_cast<std::size_t>(len * kind));
        for (Py_ssize_t j = 0; j < len; ++j) {
            Py_UCS4 c = PyUnicode_READ_CHAR(lit, j);
            if (kind == PyUnicode_1BYTE_KIND) {
                wide[i][static_cast<std::size_t>(j)] = static_cast<char>(c);
            } else if (kind == PyUnicode_2BYTE_KIND) {
                Py_UCS2 u = static_cast<Py_UCS2>(c);
                std::memcpy(wide[i].data() + j * 2, &u, 2);
            } else {
                std::memcpy(wide[i].data() + j * 4, &c, 4);
            }
        }
    }
    // Code-point start and length of each piece.
    std::vector<std::pair<Py_ssize_t, Py_ssize_t>> spans(t.pieces.size());
    CodePointCursor cursor(utf8, PyUnicode_IS_ASCII(html));
    Py_ssize_t total = 0;
    for (std::size_t i = 0; i < t.pieces.size(); ++i) {
        const platform::markup::Piece& p = t.pieces[i];
        if (p.literal == platform::markup::Piece::from_input) {
            Py_ssize_t start = cursor.at(p.start);
            spans[i] = {start, cursor.at(p.start + p.size) - start};
        } else {
            spans[i] = {0, PyUnicode_GET_LENGTH(literals[p.literal].get())};
        }
        total += spans[i].second;
    }
    const Py_UCS4 max_char = is_ascii ? 0x7F : kind == PyUnicode_1BYTE_KIND ? 0xFF : kind == PyUnicode_2BYTE_KIND ? 0xFFFF : 0x10FFFF;
    Ref out = Ref::steal(PyUnicode_New(total, max_char));
    if (!out) return nullptr;
    char* dest = static_cast<char*>(PyUnicode_DATA(out.get()));
    Py_ssize_t at = 0;
    const bool same_kind = PyUnicode_KIND(html) == kind;
    const char* source = static_cast<const char*>(PyUnicode_DATA(html));
    for (std::size_t i = 0; i < t.pieces.size(); ++i) {
        const platform::markup::Piece& p = t.pieces[i];
        const auto [start, length] = spans[i];
        if (p.literal != platform::markup::Piece::from_input) {
            std::memcpy(dest + at * kind, wide[p.literal].data(), wide[p.literal].size());
        } else if (same_kind) {
            std::memcpy(dest + at * kind, source + start * kind, static_cast<std::size_t>(length * kind));
        } else if (PyUnicode_CopyCharacters(out.get(), at, html, start, length) < 0) {
            return nullptr;
        }
        at += length;
    }
    return out.release();
}

PyObject* py_mark_html(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* a[3];
    if (!bind_fastcall(mark_html_spec, args, nargs, kwnames, a)) return nullptr;
    Utf8Texts texts;
    std::string_view html, placeholder_attr;
    StrList root;
    if (!str_arg("html", a[0], texts, html) || !root.read("root_attributes", a[1], texts) ||
        !str_arg("placeholder_attr", a[2], texts, placeholder_attr))
        return nullptr;
    try {
        browser::MarkPlan plan = browser::plan_mark_html(html, placeholder_attr);
        if (root.views.empty()) plan.splices.clear();
        const std::string splice_text = browser::attribute_splice(root.views);
        Ref splice = Ref::steal(texts.to_str(splice_text));
        Ref quoted_splice = Ref::steal(texts.to_str(std::string(browser::empty_value_text) + splice_text));
        if (!splice || !quoted_splice) return nullptr;
        MarkedPieces pieces(a[0], html, splice.get(), quoted_splice.get());
        Ref segments = Ref::steal(PyList_New(static_cast<Py_ssize_t>(plan.placeholders.size() + 1)));
        Ref placeholders = Ref::steal(PyList_New(static_cast<Py_ssize_t>(plan.placeholders.size())));
        if (!segments || !placeholders) return nullptr;
        const browser::Splice* next_splice = plan.splices.data();
        const browser::Splice* const splices_end = next_splice + plan.splices.size();
        std::size_t from = 0;
        auto add_segment = [&](std::size_t index, std::size_t until) {
            const browser::Splice* last = next_splice;
            while (last != splices_end && last->at <= until) ++last;
            Ref seg = pieces.piece(from, until, next_splice, last);
            next_splice = last;
            if (!seg) return false;
            PyList_SET_ITEM(segments.get(), static_cast<Py_ssize_t>(index), seg.release());  // steals
            return true;
        };
        for (std::size_t i = 0; i < plan.placeholders.size(); ++i) {
            const browser::PlaceholderSpan& p = plan.placeholders[i];
            if (!add_segment(i, p.start)) return nullptr;
            const bool is_root_level = p.splice.at != std::string_view::npos;
            const bool spliced = is_root_level && !root.views.empty();
            Ref element = pieces.piece(p.start, p.end, &p.splice, &p.splice + (spliced ? 1 : 0));
            Ref id = Ref::steal(texts.to_str(p.id));
            Ref added = is_root_level ? list_of(root, nullptr) : Ref::steal(PyList_New(0));
            if (!element || !id || !added) return nullptr;
            PyObject* row = PyTuple_Pack(3, id.get(), element.get(), added.get());
            if (!row) return nullptr;
            PyList_SET_ITEM(placeholders.get(), static_cast<Py_ssize_t>(i), row);  // steals
            from = p.end;
        }
        if (!add_segment(plan.placeholders.size(), html.size())) return nullptr;
        return PyTuple_Pack(2, segments.get(), placeholders.get());
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* raise_markup_error(const platform::markup::Error& error) {
    std::string message = platform::markup::describe(error);
    Ref text = Ref::steal(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    if (text) PyErr_SetObject(PyExc_ValueError, text.get());
    return nullptr;
}

const char* const transform_html_names[] = {"html", "root_attributes", "all_attributes", "check_end_names",
                                             "track_added_attributes_for_tags_with_this_attribute"};
// The last two are keyword-only, as the text signature shows.
const ParamSpec transform_html_spec{"transform_html()", transform_html_names, 5, 3, 3};

PyObject* py_transform_html(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* a[5];
    if (!bind_fastcall(transform_html_spec, args, nargs, kwnames, a)) return nullptr;
    Utf8Texts texts{.strict = true};
    std::string_view html;
    StrList root, all;
    browser::TransformOptions options;
    if (!str_arg("html", a[0], texts, html) || !root.read("root_attributes", a[1], texts) ||
        !all.read("all_attributes", a[2], texts))
        return nullptr;
    if (a[3] && a[3] != Py_None && !Codec<bool>::from_py(a[3], options.check_end_names)) {
        reword_conversion_error("check_end_names");
        return nullptr;
    }
    if (a[4] && a[4] != Py_None) {
        std::string_view tracked;
        if (!str_arg("track_added_attributes_for_tags_with_this_attribute", a[4], texts, tracked)) return nullptr;
        options.tracked_attribute = tracked;
    }
    options.root_attributes = root.views;
    options.all_attributes = all.views;
    try {
        // The piece path copies from the input str; a leading byte-order mark
        // (dropped, and possibly the only wide character) takes the byte path.
        const bool by_pieces = !html.starts_with("\xEF\xBB\xBF");
        std::vector<browser::Capture> captures;
        Ref out;
        if (by_pieces) {
            auto result = browser::transform_html_pieces(html, options);
            if (!result) return raise_markup_error(result.error());
            out = Ref::steal(str_from_pieces(a[0], html, *result, texts));
            captures = std::move(result->captures);
        } else {
            auto result = browser::transform_html(html, options);
            if (!result) return raise_markup_error(result.error());
            out = Ref::steal(texts.to_str(result->html));
            captures = std::move(result->captures);
        }
        Ref captured = Ref::steal(PyDict_New());
        if (!out || !captured) return nullptr;
        for (const browser::Capture& c : captures) {
            Ref key = Ref::steal(texts.to_str(c.value));
            Ref added = list_of(c.is_root_level ? root : all, c.is_root_level ? &all : nullptr);
            if (!key || !added || PyDict_SetItem(captured.get(), key.get(), added.get()) < 0) return nullptr;
        }
        return PyTuple_Pack(2, out.get(), captured.get());
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyMethodDef transform_html_def = {
    "transform_html", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_transform_html)),
    METH_FASTCALL | METH_KEYWORDS,
    "transform_html(html, root_attributes, all_attributes, *, check_end_names=False, "
    "track_added_attributes_for_tags_with_this_attribute=None)\n--\n\n"
    "Transform given HTML string.\n\n"
    "Adds every name of root_attributes, with an empty value, to each root-level\n"
    "element, and every name of all_attributes to every element (root attributes\n"
    "first). When track_added_attributes_for_tags_with_this_attribute names an\n"
    "attribute, the names added to each element that carries it are recorded under\n"
    "its value. With check_end_names, every end tag must repeat the name of the\n"
    "start tag it closes byte for byte. The markup is re-serialized: void elements\n"
    "are written as \"<br/>\" and their end tags dropped, end tags lose trailing\n"
    "white space, a document type is written \"<!DOCTYPE name>\". The bodies of\n"
    "script, style, textarea and title are text up to their own end tag.\n\n"
    "Args:\n"
    "    html: The rendered HTML.\n"
    "    root_attributes: Attribute names added to every root-level element.\n"
    "    all_attributes: Attribute names added to every element.\n"
    "    check_end_names: Reject end tags that do not match their start tag.\n"
    "    track_added_attributes_for_tags_with_this_attribute: An attribute name or None.\n\n"
    "Returns:\n"
    "    A tuple (html, captured): the transformed HTML, and a dict from each value\n"
    "    of the tracked attribute to the list of names added to its element (empty\n"
    "    when nothing is tracked; a later element with the same value wins).\n\n"
    "Raises:\n"
    "    ValueError: The markup cannot be read: an unclosed tag or comment, an end\n"
    "    tag with no open start tag, a mismatched end tag when check_end_names is\n"
    "    true, unknown markup after \"<!\"...\n\n"
    "Example:\n"
    "    >>> transform_html('<div data-id=\"123\"><p>Hi</p></div>', ['data-root-id'], ['data-v-123'],\n"
    "    ...                track_added_attributes_for_tags_with_this_attribute='data-id')\n"
    "    ('<div data-id=\"123\" data-root-id=\"\" data-v-123=\"\"><p data-v-123=\"\">Hi</p></div>', "
    "{'123': ['data-root-id', 'data-v-123']})\n",
};

PyMethodDef mark_html_def = {
    "mark_html", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_mark_html)),
    METH_FASTCALL | METH_KEYWORDS,
    "mark_html(html, root_attributes, placeholder_attr)\n--\n\n"
    "Splice attributes onto root-level tags and split the HTML around child\n"
    "placeholder elements, in a single scan.\n\n"
    "Every byte outside the spliced attribute text is copied unchanged; markup\n"
    "that does not read as a tag is copied as text. Never fails on its input.\n\n"
    "Args:\n"
    "    html: The rendered HTML.\n"
    "    root_attributes: Attribute names spliced, each with an empty value, into\n"
    "        every start tag at nesting depth 0.\n"
    "    placeholder_attr: The attribute that marks a child placeholder: a\n"
    "        <template> carrying it whose body is only white space.\n\n"
    "Returns:\n"
    "    A tuple (segments, placeholders). placeholders lists (id, placeholder_html,\n"
    "    added_attributes) in document order and segments has one entry more; the\n"
    "    marked HTML is segments[0] + placeholders[0][1] + segments[1] + ... +\n"
    "    segments[-1], so each child's HTML can be joined in place of its placeholder.\n\n"
    "Example:\n"
    "    >>> mark_html('<div><template data-c=\"c2\"></template></div>', ['data-x'], 'data-c')\n"
    "    (['<div data-x=\"\">', '</div>'], [('c2', '<template data-c=\"c2\"></template>', [])])\n",
};

}  // namespace

bool register_html_transform_functions(PyObject* submodule) {
    return add_function(submodule, &transform_html_def) && add_function(submodule, &mark_html_def);
}

}  // namespace zelto::binding
