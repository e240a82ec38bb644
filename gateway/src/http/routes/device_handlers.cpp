/*
 * HTTP handlers for the device list, all measurements and one measurement of a device family (usb
 * or lumivane). Each keeps the sleep manager awake and builds a reply key from the route, family,
 * version step, "pretty", requested sea-level pressure and serial. It then answers from the reply
 * cache when the kept body matches the store versions. Otherwise it builds the reply from the
 * vault, writes it with send_json and keeps that exact text in the cache.
 */
#include "http/routes/device_handlers.hpp"

#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "http/routes/measurement_texts.hpp"
#include "http/routes/reply_cache.hpp"
#include "morvex/common/json/document.hpp"
#include "morvex/common/string/strings.hpp"
#include "morvex/gateway/http/routes/sea_level_pressure.hpp"
#include "morvex/gateway/http/routes/send_json.hpp"
#include "morvex/gateway/sleep/manager.hpp"
#include "morvex/gateway/vault/manager.hpp"
#include "morvex/gateway/vault/json/measurement.hpp"

namespace morvex::gateway::http::routes::detail {

namespace {

// A null sleep manager is allowed and does nothing.
void keep_awake(const std::shared_ptr<sleep::manager>& sleep) {
    if (sleep) {
        sleep->stay_awake_coalesced();
    }
}

nlohmann::json devices_of(const vault::manager& vault, family of) {
    return of == family::usb ? vault.usb_devices() : vault.lumivane_devices();
}

nlohmann::json products_of(const vault::manager& vault, family of) {
    return of == family::usb ? vault.usb_products() : vault.lumivane_products();
}

std::uint64_t devices_version(const vault::manager& vault, family of) {
    return of == family::usb ? vault.usb_devices_version() : vault.lumivane_devices_version();
}

std::uint64_t products_version(const vault::manager& vault, family of) {
    return of == family::usb ? vault.usb_products_version() : vault.lumivane_products_version();
}

// One measurement_texts per family, shared by every request for the life of the process.
measurement_texts& texts_of(family of) {
    static measurement_texts usb;
    static measurement_texts lumivane;
    return of == family::usb ? usb : lumivane;
}

reply_cache& cache() {
    static reply_cache replies;
    return replies;
}

// The sea-level pressure rule's outcome for this request (logged once when the text is no
// number); none when the stored values are served as they are.
struct sea_level_outcome {
    std::optional<double> requested;
    double configured = 0.0;
};

// requested stays empty when the step has no sea-level rule or sea_level_pressure_requested
// returns false; configured is whatever that call filled in.
sea_level_outcome sea_level_of(const context_ptr& ctx, const std::shared_ptr<vault::manager>& vault,
                               version_step step) {
    sea_level_outcome outcome;
    double requested = 0.0;
    if (step.sea_level && sea_level_pressure_requested(ctx, vault, outcome.configured, requested)) {
        outcome.requested = requested;
    }
    return outcome;
}

// For example devices, usb, erase_hub_serial and sea_level give route "devices/usb/es"; lumivane
// with neither gives "devices/lumivane/". pretty is true only when the parameter lower-cases to
// "true".
reply_key key_of(const context_ptr& ctx, const char* kind, family of, version_step step,
                 const sea_level_outcome& sea_level, const std::string& serial = {}) {
    reply_key key;
    key.route = std::string(kind) + (of == family::usb ? "/usb" : "/lumivane") + (step.erase_hub_serial ? "/e" : "/") +
                (step.sea_level ? "s" : "");
    key.serial = serial;
    key.pretty = common::to_lower(ctx->request.param("pretty")) == "true";
    key.sea_level = sea_level.requested;
    return key;
}

// Answers 200 with a kept body, which the server writes where it lies.
void answer_kept(const context_ptr& ctx, reply_cache::body body) {
    ctx->response.content_type = "application/json";
    ctx->response.status = 200;
    ctx->response.share_body(std::move(body));
}

// Answers from the cache when the stores are unchanged; true when it did.
bool answer_from_cache(const context_ptr& ctx, const reply_key& key, const store_versions& versions) {
    // An empty body means no kept reply fits this key and these versions, so the caller builds
    // one.
    auto body = cache().find(key, versions);
    if (!body) {
        return false;
    }
    answer_kept(ctx, std::move(body));
    return true;
}

void keep_and_answer(std::string text, const context_ptr& ctx, const reply_key& key, const store_versions& versions) {
    auto body = std::make_shared<const std::string>(std::move(text));
    cache().keep(key, versions, body);
    answer_kept(ctx, std::move(body));
}

// send_json leaves its text in the response body; that text is moved out and shared with the
// cache, so the cached and sent bytes are the same. Always returns 200.
int send_and_keep(const nlohmann::json& reply, const context_ptr& ctx, const reply_key& key,
                  const store_versions& versions) {
    // The text exactly as send_json writes it.
    send_json(reply, 200, ctx);
    keep_and_answer(std::move(ctx->response.body), ctx, key, versions);
    return 200;
}

}  // namespace

int devices(const context_ptr& ctx, const std::shared_ptr<sleep::manager>& sleep,
            const std::shared_ptr<vault::manager>& vault, family of, version_step step) {
    keep_awake(sleep);
    const auto sea_level = sea_level_of(ctx, vault, step);
    const auto key = key_of(ctx, "devices", of, step, sea_level);
    // Read before the copies, so that the copies are at least as new as the versions kept.
    const store_versions versions{devices_version(*vault, of), products_version(*vault, of)};
    if (answer_from_cache(ctx, key, versions)) {
        return 200;
    }
    nlohmann::json reply = nlohmann::json::object();
    reply["devices"] = devices_of(*vault, of);
    // The hub serial is erased only for lumivane devices and only when the step asks for it; a
    // missing member is tolerated by the erase call.
    if (step.erase_hub_serial && of == family::lumivane) {
        for (auto& [serial, device] : reply["devices"].items()) {
            common::json::erase(device, {"/connections/lumivane/serial"}, true);
        }
    }
    reply["products"] = products_of(*vault, of);
    // Only the devices are adjusted; the products are left as stored.
    if (sea_level.requested) {
        adjust_channels_for_sea_level_pressure(reply["devices"], sea_level.configured, *sea_level.requested);
    }
    return send_and_keep(reply, ctx, key, versions);
}

int measurements(const context_ptr& ctx, const std::shared_ptr<sleep::manager>& sleep,
                 const std::shared_ptr<vault::manager>& vault, family of, version_step step) {
    keep_awake(sleep);
    const auto sea_level = sea_level_of(ctx, vault, step);
    const auto key = key_of(ctx, "measurements", of, step, sea_level);
    // Measurements depend only on the devices store, so the products version is fixed at 0 in both
    // the check and the kept key.
    const store_versions versions{devices_version(*vault, of), 0};
    if (answer_from_cache(ctx, key, versions)) {
        return 200;
    }
    // The entries are small next to the documents: build them from the store itself.
    if (!key.pretty && !sea_level.requested) {
        auto& texts = texts_of(of);
        measurement_texts::taken taken;
        const auto take = [&](const nlohmann::json& devices, const vault::manager::document_versions& known) {
            taken = texts.take(devices, known);
        };
        // The version returned by the read, not the one checked before, is kept with the body, so
        // it matches the documents actually used.
        const store_versions read{
            of == family::usb ? vault->read_usb_devices(take) : vault->read_lumivane_devices(take), 0};
        keep_and_answer(texts.array_of(std::move(taken)), ctx, key, read);
        return 200;
    }
    nlohmann::json reply;
    const auto build = [&reply](const nlohmann::json& devices, const vault::manager::document_versions&) {
        reply = vault::get_measurements(devices);
    };
    // get_measurements runs inside the read, on the store's own devices document.
    const store_versions read{of == family::usb ? vault->read_usb_devices(build) : vault->read_lumivane_devices(build), 0};
    if (sea_level.requested) {
        for (auto& entry : reply) {
            adjust_values_for_sea_level_pressure(entry, sea_level.configured, *sea_level.requested);
        }
    }
    return send_and_keep(reply, ctx, key, read);
}

int measurement(const context_ptr& ctx, const std::shared_ptr<sleep::manager>& sleep,
                const std::shared_ptr<vault::manager>& vault, family of, version_step step) {
    keep_awake(sleep);
    // An empty serial is answered 404 without touching the store.
    const std::string serial = ctx->request.param("serial");
    if (serial.empty()) {
        return send_json({{"message", "empty serial provided"}}, 404, ctx);
    }
    const store_versions versions{devices_version(*vault, of), 0};
    // A pressure is read only once the serial is known to be there, so only requests without
    // one are answered from the cache before the lookup.
    const bool asks_pressure = step.sea_level && !ctx->request.param("sea_level_pressure").empty();
    // The early key uses an empty sea-level outcome, matching replies kept for requests without a
    // pressure.
    if (!asks_pressure && answer_from_cache(ctx, key_of(ctx, "measurement", of, step, {}, serial), versions)) {
        return 200;
    }
    nlohmann::json entry;
    bool found = false;
    const auto find = [&](const nlohmann::json& devices, const vault::manager::document_versions&) { found = vault::get_measurement(devices, serial, entry); };
    const store_versions read{of == family::usb ? vault->read_usb_devices(find) : vault->read_lumivane_devices(find), 0};
    // An unknown serial is answered 404 and echoes the serial back.
    if (!found) {
        return send_json({{"message", "unable to find serial(" + serial + ")"}}, 404, ctx);
    }
    // The pressure is read only now, after the serial was found, so a missing device is never
    // paired with a pressure outcome.
    const auto sea_level = sea_level_of(ctx, vault, step);
    const auto key = key_of(ctx, "measurement", of, step, sea_level, serial);
    if (sea_level.requested) {
        adjust_values_for_sea_level_pressure(entry, sea_level.configured, *sea_level.requested);
    }
    // Kept under the full key, including the requested pressure, with the versions of the read
    // that found the entry.
    return send_and_keep(entry, ctx, key, read);
}

}  // namespace morvex::gateway::http::routes::detail
