#pragma once

// Reply bodies kept until a vault store they were built from changes, so that polling clients
// get the same bytes without a copy and a serialisation of the stores on every request. A body
// is an immutable shared buffer: a reply being written keeps its own when a newer one replaces
// it here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace morvex::gateway::http::routes::detail {

// What makes two requests of one route give the same bytes for the same store contents.
struct reply_key {
    std::string route;  // which handler and version step
    bool pretty = false;
    // The requested sea-level pressure when it changes the reply; none when the stored
    // values are served as they are.
    std::optional<double> sea_level;
    std::string serial;  // the one asked for, or ""

    std::string text() const;
};

// The versions of the stores a reply was built from (0 for a store it does not read).
struct store_versions {
    std::uint64_t devices = 0;
    std::uint64_t products = 0;
    bool operator==(const store_versions&) const = default;
};

class reply_cache {
public:
    // Past either bound every entry is dropped: serials and pressures come from clients.
    static constexpr std::size_t max_entries = 256;
    static constexpr std::size_t max_bytes = 16 * 1024 * 1024;

    using body = std::shared_ptr<const std::string>;

    // The body kept for key when it was built from these versions; null otherwise.
    body find(const reply_key& key, const store_versions& versions) const;
    void keep(const reply_key& key, const store_versions& versions, body kept);
    std::size_t size() const;
    // Keys and bodies together.
    std::size_t bytes() const;

private:
    struct entry {
        store_versions versions;
        reply_cache::body body;
    };
    mutable std::mutex mutex_;
    std::unordered_map<std::string, entry> entries_;
    std::size_t bytes_ = 0;
};

}  // namespace morvex::gateway::http::routes::detail
