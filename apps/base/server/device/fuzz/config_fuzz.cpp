// Configuration file text as the loader takes it: bounded strict parse, the record filled from
// the document, the record's document compared with it (a rewrite judged to lose nothing must keep
// every value the file held) and written out as the rewrite would, and that text loaded again
// into a fresh record, which must give the same document.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "morvex/common/config.hpp"
#include "morvex/common/json.hpp"

namespace {

// Every value of saved is in active at the same place and equal; an empty object in saved (which
// flattens to null) needs an object there.
void require_every_value_kept(const nlohmann::json& saved, const nlohmann::json& active) {
    const nlohmann::json flat = saved.flatten();
    for (const auto& [pointer_text, value] : flat.items()) {
        static_cast<void>(value);
        const nlohmann::json::json_pointer pointer(pointer_text);
        const auto& held = pointer_text.empty() ? saved : saved.at(pointer);
        if (!active.contains(pointer)) {
            __builtin_trap();
        }
        const auto& kept = pointer_text.empty() ? active : active.at(pointer);
        if (held.is_object() ? !kept.is_object() : held != kept) {
            __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::json saved;
    if (!morvex::common::json::parse(text, saved, true)) {
        return 0;
    }
    morvex::server::device::config record;
    record.from_json(saved);
    const nlohmann::json active = record;
    // A rewrite judged to lose nothing (so no backup is kept) keeps every value the file held.
    if (saved != active && morvex::common::detail::keeps_everything(active, saved)) {
        require_every_value_kept(saved, active);
    }
    // The record's document as the rewrite writes it: loading that file again gives the same
    // document, so a rewritten file is never rewritten again.
    const std::string written = morvex::common::json::dump(active, 4);
    nlohmann::json reread;
    if (!morvex::common::json::parse(written, reread, true) || reread != active) {
        __builtin_trap();
    }
    morvex::server::device::config reloaded;
    reloaded.from_json(reread);
    if (nlohmann::json(reloaded) != active) {
        __builtin_trap();
    }
    (void)morvex::common::detail::logged_config(active);
    return 0;
}
