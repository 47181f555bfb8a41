// The kept formatters and readers, by kind and key text: one store (a bounded
// cache in bytes, base/bounded_cache.hpp) that lets the least recently used
// entries go, safe from many threads, which every catalog of the process
// shares (catalog_runtime.hpp) since a formatter depends only on what builds
// it. The formatting calls that use it are in number_format.hpp and
// locale_format.hpp, the reading calls in src/i18n/parse/.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/bounded_cache.hpp"
#include "platform/cldr/kept_data.hpp"

namespace zelto::i18n {

// What the process keeps for formatting and reading at most, in bytes: its
// store of formatters and readers (charged with the locale data they hold)
// and the locale data kept without holders. The store holds about 950 date
// formatters, 6,000 currency formatters or 20,000 number readers, each kind
// charged its largest entry.
inline constexpr std::size_t kept_process_bytes = std::size_t{128} << 20;
inline constexpr std::size_t kept_formatters_bytes = kept_process_bytes - platform::cldr::kept_unheld_bytes;

// Entries of every kind, each charged what it costs in bytes.
using FormatterStore = base::BoundedCache<const void>;

// A kind of entry: the byte that begins its keys in a store, what one entry
// takes in the process (measured by bench/bench_catalog_caches.py, each
// kind's largest), and whether it keeps its locale's data, whose bytes it is
// charged too (kept_data.hpp).
struct KeptKind {
    char tag;
    std::size_t bytes;
    bool holds_locale_data;

    [[nodiscard]] constexpr std::size_t charge() const noexcept {
        return bytes + (holds_locale_data ? platform::cldr::kept_locale_bytes : 0);
    }
};

namespace kept_kind {
inline constexpr KeptKind number{'n', 12 << 10, true};
inline constexpr KeptKind percent{'p', 12 << 10, true};
inline constexpr KeptKind currency{'c', 16 << 10, true};
inline constexpr KeptKind unit{'u', 12 << 10, true};
inline constexpr KeptKind list{'l', 2 << 10, false};
inline constexpr KeptKind relative_day{'r', 12 << 10, true};
// Dates, times and date-times: about 64 KB, twice that once a date before
// year 1 built the era form beside it.
inline constexpr KeptKind date_time{'d', 128 << 10, true};
inline constexpr KeptKind number_reader{'N', 2 << 10, true};
inline constexpr KeptKind percent_reader{'P', 2 << 10, true};
// A date formatter and its era form, with the layout read from them.
inline constexpr KeptKind temporal_reader{'T', 128 << 10, true};
}  // namespace kept_kind

// A store of its own, bounded at `bytes`.
[[nodiscard]] inline std::shared_ptr<FormatterStore> make_formatter_store(std::size_t bytes = kept_formatters_bytes) {
    return std::make_shared<FormatterStore>(bytes);
}

// The entries of one kind in a store, whose keys begin with the kind's tag. A
// formatter is immutable once kept, so a kept one gives what a fresh one
// gives; a held one outlives its entry.
template <class F>
class FormatterCache {
public:
    using Held = std::shared_ptr<const F>;

    FormatterCache(std::shared_ptr<FormatterStore> store, KeptKind kind) : store_(std::move(store)), kind_(kind) {}

    // The kept value of the key, now the most recently used; null when none.
    [[nodiscard]] Held find(std::string_view key) const {
        return std::static_pointer_cast<const F>(store_->find(keyed(key)));
    }
    // Keeps the value, with a hold of its locale's data where the kind takes
    // one (charged to the entry); the kept value of the key.
    Held insert(std::string_view key, F value, const platform::cldr::Locale& locale) const {
        struct WithData {
            F value;
            platform::cldr::LocaleDataHold data;
        };
        auto block = std::make_shared<const WithData>(
            WithData{std::move(value), kind_.holds_locale_data ? platform::cldr::hold_locale_data(locale) : nullptr});
        return insert(key, Held(block, &block->value));
    }
    Held insert(std::string_view key, Held value) const {
        return std::static_pointer_cast<const F>(store_->insert(keyed(key), std::move(value), kind_.charge()));
    }

    [[nodiscard]] const KeptKind& kind() const noexcept { return kind_; }
    [[nodiscard]] FormatterStore& store() const noexcept { return *store_; }

private:
    // Short keys (a locale and a few setting bytes) stay in the string itself.
    [[nodiscard]] std::string keyed(std::string_view key) const {
        std::string out;
        out.reserve(key.size() + 1);
        out.push_back(kind_.tag);
        out.append(key);
        return out;
    }

    std::shared_ptr<FormatterStore> store_;
    KeptKind kind_;
};

}  // namespace zelto::i18n
