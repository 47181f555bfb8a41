// The browser artifact: a self-contained document with which a Fluent runtime
// in the browser formats chosen outputs of one locale, holding exactly the
// compiled messages those outputs need.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/runtime/catalog_runtime.hpp"
#include "platform/fluent/syntax.hpp"

namespace zelto::i18n {

struct BrowserArtifactRequest {
    std::vector<std::string> outputs;
    std::vector<std::string> messages;
};

constexpr auto json_record(platform::json::For<BrowserArtifactRequest>) {
    namespace json = platform::json;
    using B = BrowserArtifactRequest;
    return json::record<B>("BrowserArtifactRequest", json::strict,
                           json::field("outputs", &B::outputs, json::defaulted),
                           json::field("messages", &B::messages, json::defaulted));
}

// The output ids of the locale's map, in key order, equal to the message id
// or beginning with it and ".".
[[nodiscard]] std::vector<std::string> find_message_outputs(const std::map<std::string, SharedEntry>& outputs,
                                                            std::string_view message_id);

// Identifiers of the messages that the message's value and attributes refer
// to (attribute parts ignored).
[[nodiscard]] std::set<std::string> collect_message_references(const platform::fluent::Message& message);

[[nodiscard]] zelto::expected<std::string, I18nError> build_browser_artifact(const CatalogRuntime& runtime,
                                                                             std::string_view locale,
                                                                             std::string_view request_json);

}  // namespace zelto::i18n
