/*
 * Implements the reply cache. find and keep turn a reply_key into a flat string and look it up in
 * one mutex-guarded map, whose entries hold the store versions a body was built from. A hit needs
 * equal versions. keep replaces any entry with the same key, tracks keys plus bodies in bytes_,
 * and empties the whole map when a bound would be passed.
 */
#include "http/routes/reply_cache.hpp"

#include <cstring>
#include <utility>

namespace morvex::gateway::http::routes::detail {

std::string reply_key::text() const {
    // Every part but the last has a fixed form, so no serial can make two keys alike.
    std::string out = route;
    // Example: route "a", pretty, no pressure and serial "X" give "a\n1\n-\nX".
    out += pretty ? "\n1\n" : "\n0\n";
    if (sea_level) {
        // The exact bits: two pressures that print alike may still differ.
        char bits[sizeof(double)];
        // The raw bytes may include newlines, but they always fill exactly sizeof(double)
        // characters after 's', so the parts stay aligned.
        std::memcpy(bits, &*sea_level, sizeof(bits));
        out += 's';
        out.append(bits, sizeof(bits));
    } else {
        out += '-';
    }
    out += '\n';
    out += serial;
    return out;
}

reply_cache::body reply_cache::find(const reply_key& key, const store_versions& versions) const {
    const auto text = key.text();
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = entries_.find(text);
    // An entry built from older store versions counts as a miss. It stays in place until keep
    // replaces it.
    if (found == entries_.end() || !(found->second.versions == versions)) {
        return nullptr;
    }
    return found->second.body;
}

void reply_cache::keep(const reply_key& key, const store_versions& versions, body kept) {
    if (!kept) {
        return;
    }
    auto text = key.text();
    const std::lock_guard<std::mutex> hold(mutex_);
    if (const auto found = entries_.find(text); found != entries_.end()) {
        // The old entry's size comes off first, so bytes_ stays equal to the keys plus bodies
        // actually held.
        bytes_ -= found->first.size() + found->second.body->size();
        entries_.erase(found);
    }
    const std::size_t size = text.size() + kept->size();
    // Example: once 256 entries are held, or the new body would push the total past 16 MiB, every
    // entry is dropped rather than trimmed.
    if (entries_.size() >= max_entries || bytes_ + size > max_bytes) {
        entries_.clear();
        bytes_ = 0;
    }
    // A body larger than the whole bound is not kept, even though the map has already been
    // emptied.
    if (size > max_bytes) {
        return;
    }
    bytes_ += size;
    entries_.emplace(std::move(text), entry{versions, std::move(kept)});
}

std::size_t reply_cache::size() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return entries_.size();
}

std::size_t reply_cache::bytes() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return bytes_;
}

}  // namespace morvex::gateway::http::routes::detail
