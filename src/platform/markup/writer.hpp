// Writer of markup events in the fixed written forms; no indentation is added.
// The reader that produces the events is reader.hpp.
#pragma once

#include <string>
#include <string_view>

namespace zelto::platform::markup {

class Writer {
public:
    explicit Writer(std::size_t expected_size = 0) { out_.reserve(expected_size); }

    // "<", content, `added`, ">"; `added` is extra attribute text put after
    // everything the tag already holds.
    void start_tag(std::string_view content, std::string_view added) {
        out_.push_back('<');
        out_.append(content);
        out_.append(added);
        out_.push_back('>');
    }
    // "<", content (without its final "/"), `added`, "/>".
    void empty_tag(std::string_view content, std::string_view added) {
        out_.push_back('<');
        out_.append(content);
        out_.append(added);
        out_.append("/>");
    }
    void end_tag(std::string_view name) { wrap("</", name, ">"); }
    void text(std::string_view bytes) { out_.append(bytes); }
    void cdata(std::string_view content) { wrap("<![CDATA[", content, "]]>"); }
    void comment(std::string_view content) { wrap("<!--", content, "-->"); }
    void processing_instruction(std::string_view content) { wrap("<?", content, "?>"); }
    void doctype(std::string_view content) { wrap("<!DOCTYPE ", content, ">"); }

    [[nodiscard]] std::string take() && { return std::move(out_); }
    [[nodiscard]] const std::string& written() const noexcept { return out_; }

private:
    void wrap(std::string_view open, std::string_view content, std::string_view close) {
        out_.append(open);
        out_.append(content);
        out_.append(close);
    }
    std::string out_;
};

}  // namespace zelto::platform::markup
