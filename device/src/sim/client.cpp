/*
 * Simulates one device. Each emission evaluates the per-channel signals at a time derived from the
 * emission count, then lets the virtual-channel updaters derive their values from those. The first
 * emission publishes a full add of device and product documents; later ones publish patches
 * replacing every channel's value and uncalibrated value. Ticks come from the client's own
 * recurrent timer after start, or from an owner calling on_owner_tick after start_on_owner_ticks;
 * in both cases a publish grid lets only ticks at or past the next due instant emit. Patch arrays
 * that come back through spent_ are refilled in place when their shape fits.
 */
#include "morvex/device/sim/client.hpp"

#include <algorithm>
#include <functional>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "morvex/common/json/checks.hpp"
#include "morvex/common/json/document.hpp"
#include "morvex/common/log/log.hpp"
#include "morvex/common/timing/recurrent_timer.hpp"
#include "morvex/common/timing/time_text.hpp"
#include "morvex/common/utils/profiler.hpp"
#include "morvex/device/sim/documents.hpp"
#include "morvex/protocol/api_v1/channels.hpp"
#include "morvex/protocol/definitions/constants/usb.hpp"
#include "morvex/protocol/definitions/products/product_table.hpp"
#include "morvex/protocol/definitions/value_json.hpp"
#include "morvex/protocol/unit/unit.hpp"
#include "morvex/protocol/virtual/virtual_channels.hpp"

namespace morvex::device::sim {

namespace {

using nlohmann::json;
using std::chrono::milliseconds;

const std::string& interface_tag() { return protocol::usb::usbvesko_interface; }

// The channel values as one compact JSON text, made only when the line is written.
struct compact_values {
    std::function<json()> values;
};

// The value object of one channel, with the emission's timestamp already written out: every
// channel of one emission carries the same one, so it is formatted once.
json value_json(const protocol::quantity& value, const std::string& timestamp) {
    json out;
    protocol::quantity_to_json(out, value);
    out["timestamp"] = timestamp;
    return out;
}

// {"op": "replace", "path": path, "value": value}, its members put in at the end in key order,
// so no lookup is made.
json replace(const std::string& path, json value) {
    // Building the object this way leaves "value" as its last member, which handle::replaced_value
    // relies on when a spent patch is refilled.
    json operation(json::value_t::object);
    auto& members = operation.get_ref<json::object_t&>();
    members.emplace_hint(members.end(), "op", "replace");
    members.emplace_hint(members.end(), "path", path);
    members.emplace_hint(members.end(), "value", std::move(value));
    return operation;
}

std::uint32_t seed_from_random_device() {
    std::random_device device("default");
    return device();
}

}  // namespace

}  // namespace morvex::device::sim

// Dumps compactly (indent -1, no ASCII escaping) and replaces invalid UTF-8 instead of throwing,
// so a bad string cannot make the logging call throw.
template <>
struct fmt::formatter<morvex::device::sim::compact_values> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const morvex::device::sim::compact_values& v, Context& context) const {
        return fmt::formatter<std::string_view>::format(
            v.values().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), context);
    }
};

namespace morvex::device::sim {

// The engine is seeded from std::random_device, so each client and each run draw different noise.
client::client(const asio::any_io_executor& executor, handle::vault::manager vault, const std::string& serial,
               const json& definition, std::size_t max_number_drifts, milliseconds min_interval,
               milliseconds tick_interval, milliseconds publish_interval, double sea_level_pressure,
               unsigned long noise_harmonics, double noise_fast_ratio, milliseconds noise_slow_period)
    : executor_(executor),
      vault_(std::move(vault)),
      serial_(serial),
      definition_(definition),
      model_(common::json::get_string(definition, "/model", "")),
      tick_interval_(tick_interval),
      publish_interval_(publish_interval),
      sea_level_pressure_(sea_level_pressure),
      noise_harmonics_(noise_harmonics),
      noise_fast_ratio_(noise_fast_ratio),
      noise_slow_period_(noise_slow_period),
      engine_(seed_from_random_device()),
      values_(std::make_shared<std::vector<protocol::quantity>>()),
      virtual_values_(std::make_shared<std::vector<protocol::quantity>>()) {
    build_channels(max_number_drifts, min_interval);
}

client::~client() { stop(); }

void client::build_channels(std::size_t max_number_drifts, milliseconds min_interval) {
    // The timer runs only after start; with start_on_owner_ticks it is never started and
    // on_owner_tick drives emissions instead.
    timer_ = std::make_shared<common::recurrent_timer>(executor_, fmt::format("sim_client_{}", serial_),
                                                       max_number_drifts, tick_interval_, min_interval, false,
                                                       [this] { on_tick(); });
    // This at() and channels.at() below both throw if the model is not in the product table or the
    // definition lacks a physical channel's key.
    const auto& keys = protocol::product_channel_keys.at(model_);
    const auto chip_ids = utils::get_chip_ids(model_);
    const json channels = common::json::get_object(definition_, "/channels", json::object());
    // Keys and chip ids are paired by position up to the shorter list. Virtual chips get no
    // signal, so keys_, chip_ids_, signals_ and values_ run in parallel over the physical channels
    // only.
    for (std::size_t i = 0; i < keys.size() && i < chip_ids.size(); ++i) {
        if (protocol::is_virtual_chip(chip_ids[i])) {
            continue;
        }
        const json& channel = channels.at(keys[i]);
        keys_.push_back(keys[i]);
        chip_ids_.push_back(chip_ids[i]);
        signals_.push_back(utils::make_channel_signal(channel, publish_interval_, noise_harmonics_, noise_fast_ratio_,
                                                      noise_slow_period_, engine_));
    }
    values_->assign(keys_.size(), protocol::make_float_quantity(protocol::unit::raw, 0.0F));
    flags_.assign(keys_.size(), false);
    // The updaters share values_ and virtual_values_. emit_sample runs them after writing values_,
    // so the virtual values follow the physical ones of the same emission.
    protocol::init_virtual_channels(chip_ids_, flags_, values_, virtual_chip_ids_, virtual_flags_, virtual_values_,
                                    updaters_, sea_level_pressure_);
    for (std::size_t j = 0; j < virtual_chip_ids_.size(); ++j) {
        // Virtual channels are numbered after the physical ones: with three physical channels the
        // first virtual one has index 3.
        const auto index = static_cast<std::uint8_t>(keys_.size() + j);
        virtual_names_.push_back(protocol::api_v1::get_channel_name(model_, index, virtual_chip_ids_[j]));
    }
    // Makes one slot per product key that resolves to a physical or a virtual value, in product
    // key order; keys that resolve to neither get no slot. Slot i owns operation i of the plain
    // patch and operations 2i and 2i+1 of the exhaustive one, which refill_patches relies on.
    for (const auto& key : keys) {
        patch_slot slot{false, 0, fmt::format("/channels/{}/value", key),
                        fmt::format("/channels/{}/uncalibrated_value", key)};
        if (const auto real = std::find(keys_.begin(), keys_.end(), key); real != keys_.end()) {
            slot.index = static_cast<std::size_t>(real - keys_.begin());
        } else if (const auto computed = std::find(virtual_names_.begin(), virtual_names_.end(), key);
                   computed != virtual_names_.end() &&
                   static_cast<std::size_t>(computed - virtual_names_.begin()) < virtual_values_->size()) {
            // A virtual name only counts while its index has a value in virtual_values_.
            slot.virtual_channel = true;
            slot.index = static_cast<std::size_t>(computed - virtual_names_.begin());
        } else {
            continue;
        }
        patch_slots_.push_back(std::move(slot));
    }
}

const protocol::quantity& client::quantity_of(std::size_t slot) const {
    const auto& where = patch_slots_[slot];
    return where.virtual_channel ? (*virtual_values_)[where.index] : (*values_)[where.index];
}

// Reuses handed-back arrays only when they hold exactly one operation per slot and two per slot
// respectively. On false some values may already be overwritten, which is harmless because
// build_patches then rebuilds both arrays.
bool client::refill_patches(const std::string& timestamp, json& device_patch, json& exhaustive_device_patch) const {
    const std::size_t slots = patch_slots_.size();
    if (!device_patch.is_array() || device_patch.size() != slots || !exhaustive_device_patch.is_array() ||
        exhaustive_device_patch.size() != 2 * slots) {
        return false;
    }
    for (std::size_t i = 0; i < slots; ++i) {
        json* targets[] = {handle::replaced_value(device_patch[i]),
                           handle::replaced_value(exhaustive_device_patch[2 * i]),
                           handle::replaced_value(exhaustive_device_patch[2 * i + 1])};
        // Each slot's value is built once and written to its plain operation and to both
        // exhaustive ones, so the uncalibrated value equals the value.
        const json value = value_json(quantity_of(i), timestamp);
        for (json* target : targets) {
            if (target == nullptr) {
                return false;
            }
            common::json::assign_into(*target, value);
        }
    }
    return true;
}

void client::build_patches(std::chrono::system_clock::time_point now, json& device_patch,
                           json& exhaustive_device_patch) const {
    const std::string timestamp = common::to_utc_iso8601(now);
    // take fails when nothing came back, and then no refill is tried.
    if (spent_->take(device_patch, exhaustive_device_patch) &&
        refill_patches(timestamp, device_patch, exhaustive_device_patch)) {
        return;
    }
    device_patch = json::array();
    exhaustive_device_patch = json::array();
    auto& operations = device_patch.get_ref<json::array_t&>();
    auto& exhaustive_operations = exhaustive_device_patch.get_ref<json::array_t&>();
    operations.reserve(patch_slots_.size());
    exhaustive_operations.reserve(2 * patch_slots_.size());
    for (std::size_t i = 0; i < patch_slots_.size(); ++i) {
        json value = value_json(quantity_of(i), timestamp);
        operations.push_back(replace(patch_slots_[i].value_path, value));
        exhaustive_operations.push_back(replace(patch_slots_[i].value_path, value));
        exhaustive_operations.push_back(replace(patch_slots_[i].uncalibrated_value_path, std::move(value)));
    }
}

bool client::start(std::chrono::steady_clock::time_point first_tick) {
    MORVEX_ZONE_SCOPED;
    if (running_) {
        return false;
    }
    // running_ takes the timer's result, so a refused start leaves the client stopped and start
    // may be called again.
    running_ = timer_->start_later(first_tick);
    if (!running_) {
        return false;
    }
    MORVEX_LOG(info, "sim client({}): started model({}) tick_interval({}) publish_interval({})", serial_, model_,
               tick_interval_, publish_interval_);
    return true;
}

// No timer is started: the owner must call on_owner_tick and can ask next_due when the next call
// matters.
bool client::start_on_owner_ticks(std::chrono::steady_clock::time_point first_tick) {
    MORVEX_ZONE_SCOPED;
    if (running_) {
        return false;
    }
    running_ = true;
    owner_ticks_ = true;
    first_tick_ = first_tick;
    MORVEX_LOG(info, "sim client({}): started model({}) tick_interval({}) publish_interval({})", serial_, model_,
               tick_interval_, publish_interval_);
    return true;
}

void client::on_owner_tick(std::chrono::steady_clock::time_point steady_now,
                           std::chrono::system_clock::time_point wall_now) {
    // Owner ticks before first_tick, or after stop, do nothing.
    if (running_ && owner_ticks_ && steady_now >= first_tick_) {
        on_tick_at(steady_now, wall_now);
    }
}

std::optional<std::chrono::steady_clock::time_point> client::next_due() const {
    if (!runs_on_owner_ticks()) {
        return std::nullopt;
    }
    // Before the first emission next_publish_ is empty, so the first tick is due; after that the
    // due instant is the grid instant, never earlier than first_tick_.
    return next_publish_ ? std::max(first_tick_, *next_publish_) : first_tick_;
}

void client::stop() {
    MORVEX_ZONE_SCOPED;
    if (!running_) {
        return;
    }
    // Stops the timer in both modes. The sample counter is kept, so after a restart the signals
    // continue rather than start over.
    timer_->stop();
    owner_ticks_ = false;
    if (published_) {
        vault_.remove_device(serial_, interface_tag());
        published_ = false;
        MORVEX_LOG(info, "sim client({}): withdrawn from vault", serial_);
    }
    // With the grid cleared and published_ false, the next start publishes with a full add on its
    // first tick.
    next_publish_.reset();
    running_ = false;
    MORVEX_LOG(info, "sim client({}): stopped", serial_);
}

void client::on_tick() { on_tick_at(std::chrono::steady_clock::now(), std::chrono::system_clock::now()); }

void client::on_tick_at(std::chrono::steady_clock::time_point steady_now,
                        std::chrono::system_clock::time_point wall_now) {
    MORVEX_ZONE_SCOPED;
    // The first tick fixes the grid's origin, so it emits at once.
    if (!next_publish_) {
        next_publish_ = steady_now;
    }
    // Ticks may come more often than publications; those before the next grid instant do nothing.
    if (steady_now < *next_publish_) {
        return;
    }
    emit_sample(wall_now);
    advance_schedule(steady_now);
}

// The first instant of the publish grid after now: instants missed in a stall are skipped.
void client::advance_schedule(std::chrono::steady_clock::time_point now) {
    // Expects now at or past *next_publish_, as on_tick_at checks. With a 1000 ms interval, due at
    // 10 s and now 13.4 s, behind is 3 (integer division of durations) and the next instant
    // becomes 14 s. When the tick is on time, behind is 0 and the grid moves one period.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(publish_interval_);
    const auto behind = (now - *next_publish_) / period;
    *next_publish_ += period * (behind + 1);
}

// Puts all physical and virtual values under their channel names with one timestamp; used for the
// first add and the trace line.
json client::channel_values(std::chrono::system_clock::time_point now) const {
    const std::string timestamp = common::to_utc_iso8601(now);
    json channels = json::object();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        channels[keys_[i]] = value_json((*values_)[i], timestamp);
    }
    for (std::size_t j = 0; j < virtual_names_.size() && j < virtual_values_->size(); ++j) {
        channels[virtual_names_[j]] = value_json((*virtual_values_)[j], timestamp);
    }
    return channels;
}

void client::emit_sample(std::chrono::system_clock::time_point now) {
    MORVEX_ZONE_SCOPED;
    // The signals follow the number of emissions, not the wall time: a stall or a restart
    // never makes them jump.
    const milliseconds t = publish_interval_ * static_cast<milliseconds::rep>(sample_counter_);
    // With a 1000 ms interval, the sixth emission (counter 5) evaluates the signals at t = 5000
    // ms.
    ++sample_counter_;
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        (*values_)[i] =
            protocol::make_float_quantity(protocol::get_default_unit(chip_ids_[i]), static_cast<float>(signals_[i](t)));
    }
    for (const auto& update : updaters_) {
        update();
    }
    // The counter was already advanced, hence the minus one; channel_values runs only if the trace
    // line is written.
    MORVEX_LOG(trace, "sim client({}): sample({}) values({})", serial_, sample_counter_ - 1,
               compact_values{[this, now] { return channel_values(now); }});
    // After the first add only patches go out. spent_ goes with them and is the same holder
    // build_patches takes from.
    if (published_) {
        json device_patch;
        json exhaustive_device_patch;
        build_patches(now, device_patch, exhaustive_device_patch);
        vault_.update_device(serial_, interface_tag(), std::move(device_patch), std::move(exhaustive_device_patch),
                             spent_);
        return;
    }
    // The first emission adds the device with full documents, passing the model that the device
    // document names.
    const json channels = channel_values(now);
    const json product = utils::make_product_document(model_);
    const json exhaustive_product = utils::make_exhaustive_product_document(model_);
    const json device = utils::make_device_document(serial_, model_, channels, publish_interval_);
    const json exhaustive_device = utils::make_exhaustive_device_document(serial_, model_, channels, publish_interval_);
    vault_.add_device(serial_, interface_tag(), device.at("model").get<std::string>(), device, product,
                      exhaustive_device, exhaustive_product);
    published_ = true;
    MORVEX_LOG(info, "sim client({}): published to vault model({})", serial_, model_);
}

}  // namespace morvex::device::sim
