// One-line form of a catalog error for table tests:
// code|message|path|start..end|line:column|message id|note ...
#pragma once

#include <optional>
#include <string>

#include "base/format.hpp"
#include "i18n/error.hpp"

// Each absent optional prints as "-", so a table test can tell a missing offset from offset 0. An
// error without related notes ends after the message id; otherwise each note adds its own "|note"
// part, in stored order.
inline std::string error_dump(const zelto::i18n::I18nError& e) {
    auto opt = [](const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
    std::string out = e.code + "|" + e.message + "|" + e.path.value_or("-") + "|" + opt(e.start) + ".." +
                      opt(e.end) + "|" + opt(e.line) + ":" + opt(e.column) + "|" + e.message_id.value_or("-");
    for (const zelto::i18n::RelatedNote& n : e.related)
        out += zelto::base::format("|note {} {} {}..{} {}:{}", n.message, n.path, n.start, n.end, n.line, n.column);
    return out;
}
