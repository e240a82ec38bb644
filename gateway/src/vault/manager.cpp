/*
 * Builds the vault manager around one shared state object. init_impl checks the default unit of
 * each of ten measurement categories, stores them, registers hooks, and resets every store, model
 * count and binding to empty. The other methods hand out copies, versions and locked reads of the
 * device and product stores. Default units live in atomics indexed by category minus one, so
 * default_unit reads them without a lock. A second init is refused, and a refused init stores
 * nothing.
 */
#include "morvex/gateway/vault/manager.hpp"

#include <array>
#include <utility>

#include "morvex/common/log/log.hpp"
#include "morvex/protocol/unit/unit.hpp"
#include "vault/state.hpp"

namespace morvex::gateway::vault {
namespace {

// 0xFF means no default for the category and passes the check for every category. default_unit
// returns 0xFE for a category outside 1..10.
constexpr std::uint8_t no_default_unit = 0xFF;
constexpr std::uint8_t invalid_unit = 0xFE;

// Logs the refusal of a default unit given for a category it does not belong to.
void log_wrong_category(std::size_t category) {
    // Categories are the 1-based positions of the init arguments. Any number not in 1..9 logs as
    // light intensity, which init_impl reaches only with 10.
    switch (category) {
    case 1: MORVEX_LOG(warning, "default temperature is not of the right category"); break;
    case 2: MORVEX_LOG(warning, "default pressure is not of the right category"); break;
    case 3: MORVEX_LOG(warning, "default frequency is not of the right category"); break;
    case 4: MORVEX_LOG(warning, "default voltage is not of the right category"); break;
    case 5: MORVEX_LOG(warning, "default current is not of the right category"); break;
    case 6: MORVEX_LOG(warning, "default power is not of the right category"); break;
    case 7: MORVEX_LOG(warning, "default length is not of the right category"); break;
    case 8: MORVEX_LOG(warning, "default concentration is not of the right category"); break;
    case 9: MORVEX_LOG(warning, "default relative humidity is not of the right category"); break;
    default: MORVEX_LOG(warning, "default light intensity is not of the right category"); break;
    }
}

bool is_of_category(std::uint8_t code, std::size_t category) {
    // For example, 0xFF passes for any category. Any other code must map to a unit whose category,
    // as a number, equals the argument's position.
    return code == no_default_unit ||
           static_cast<std::size_t>(protocol::get_category(protocol::unit_from_code(code))) == category;
}

}  // namespace

manager::manager(asio::any_io_executor executor, std::string name, nlohmann::json config)
    : state_(std::make_unique<state>(std::move(executor), std::move(name), std::move(config))) {}

manager::~manager() = default;

bool manager::init_impl(std::uint8_t temperature, std::uint8_t pressure, std::uint8_t frequency,
                        std::uint8_t voltage, std::uint8_t current, std::uint8_t power, std::uint8_t length,
                        std::uint8_t concentration, std::uint8_t relative_humidity, std::uint8_t light_intensity,
                        mqtt::handle::manager mqtt, ws::handle::manager ws) {
    if (state_->initialized) {
        MORVEX_LOG(warning, "vault manager is already initialized");
        return false;
    }
    const std::array<std::uint8_t, 10> codes{temperature, pressure, frequency,     voltage,           current,
                                             power,       length,   concentration, relative_humidity, light_intensity};
    // All ten codes are checked before any is stored, so a refusal leaves the previous defaults in
    // place and initialized still false.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (!is_of_category(codes[i], i + 1)) {
            log_wrong_category(i + 1);
            return false;
        }
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        state_->default_units[i].store(codes[i]);
    }
    // initialized is set only after hooks and the reset, so every earlier return leaves the
    // manager uninitialized.
    register_hooks(mqtt, ws);
    set_initial_state();
    state_->initialized = true;
    return true;
}

void manager::set_initial_state() {
    // Each of the ten JSON stores becomes an empty object under its own lock, ready for entries
    // keyed by serial or model.
    for (store* each : {&state_->usb_devices, &state_->lumivane_devices, &state_->exhaustive_usb_devices,
                        &state_->exhaustive_lumivane_devices, &state_->usb_products, &state_->lumivane_products,
                        &state_->exhaustive_usb_products, &state_->exhaustive_lumivane_products,
                        &state_->exhaustive_lumivane_hub_devices, &state_->exhaustive_lumivane_hub_products}) {
        *each->lock() = nlohmann::json::object();
    }
    // The counts are cleared so that a model's first device after init counts from zero and logs
    // its product as added.
    for (model_count* each : {&state_->usb_model_count, &state_->lumivane_model_count,
                              &state_->lumivane_hub_model_count}) {
        each->lock()->clear();
    }
    // The bindings go too: a binding kept without its device would make the device's next add
    // look like a repeat, which is never counted.
    for (string_map* each : {&state_->serial_to_model, &state_->device_interface,
                             &state_->exhaustive_device_interface}) {
        each->lock()->clear();
    }
}

std::uint8_t manager::default_unit(std::uint8_t category) const {
    // Category 0, or anything above 10, gives invalid_unit. Category 3, for example, reads
    // default_units[2], the frequency default.
    if (category < 1 || category > state_->default_units.size()) {
        return invalid_unit;
    }
    return state_->default_units[category - 1].load();
}

std::uint8_t manager::default_unit_of(std::uint8_t unit) const {
    // Goes from the unit to its category number and then to that category's default, so a unit
    // whose category falls outside 1..10 yields invalid_unit.
    return default_unit(static_cast<std::uint8_t>(protocol::get_category(protocol::unit_from_code(unit))));
}

// Each getter returns a JSON value by value, so later changes to a store do not reach what the
// caller holds.
nlohmann::json manager::usb_devices() const { return state_->usb_devices.copy(); }
nlohmann::json manager::usb_products() const { return state_->usb_products.copy(); }
nlohmann::json manager::lumivane_devices() const { return state_->lumivane_devices.copy(); }
nlohmann::json manager::lumivane_products() const { return state_->lumivane_products.copy(); }
nlohmann::json manager::exhaustive_usb_devices() const { return state_->exhaustive_usb_devices.copy(); }
nlohmann::json manager::exhaustive_usb_products() const { return state_->exhaustive_usb_products.copy(); }
nlohmann::json manager::exhaustive_lumivane_devices() const { return state_->exhaustive_lumivane_devices.copy(); }
nlohmann::json manager::exhaustive_lumivane_products() const { return state_->exhaustive_lumivane_products.copy(); }
nlohmann::json manager::exhaustive_lumivane_hub_devices() const {
    return state_->exhaustive_lumivane_hub_devices.copy();
}
nlohmann::json manager::exhaustive_lumivane_hub_products() const {
    return state_->exhaustive_lumivane_hub_products.copy();
}

std::uint64_t manager::usb_devices_version() const { return state_->usb_devices.version(); }
std::uint64_t manager::usb_products_version() const { return state_->usb_products.version(); }
std::uint64_t manager::lumivane_devices_version() const { return state_->lumivane_devices.version(); }
std::uint64_t manager::lumivane_products_version() const { return state_->lumivane_products.version(); }

// The store runs the reader and its std::uint64_t result is returned as is. This method makes no
// copy of the devices.
std::uint64_t manager::read_usb_devices(const devices_reader& reader) const {
    return state_->usb_devices.read(reader);
}
std::uint64_t manager::read_lumivane_devices(const devices_reader& reader) const {
    return state_->lumivane_devices.read(reader);
}

// Returned by reference into the state, so it lives only as long as the manager.
const nlohmann::json& manager::configuration() const { return state_->config; }

const std::string& manager::service_name() const { return state_->name; }

}  // namespace morvex::gateway::vault
