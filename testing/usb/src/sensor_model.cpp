/*
 * Emulates a sensor's control endpoint: answer turns each setup packet into a reply. A standard
 * GET_DESCRIPTOR request is answered from the identity or from overriding string descriptors. A
 * vendor-in request is answered as a frame of the echoed request, its payload and an XOR check.
 * Armed faults can replace a vendor reply with a stall, no reply, or a corrupted or odd-sized
 * frame. One mutex guards every setting and every log, so tests can reconfigure or inspect the
 * model while it answers.
 */
#include "morvex/testing/usb/sensor_model.hpp"

#include <algorithm>

namespace morvex::testing::usb {

namespace {

constexpr std::uint8_t standard_in = 0x80;
constexpr std::uint8_t get_descriptor = 6;
constexpr std::uint8_t descriptor_device = 1;
constexpr std::uint8_t descriptor_configuration = 2;
constexpr std::uint8_t descriptor_string = 3;
constexpr std::uint8_t vendor_in = 0xC0;
constexpr std::uint16_t save_index = 0xFFFF;
constexpr std::size_t frame_capacity = 64;

// Little-endian, as descriptor fields are stored: 0x1234 becomes 0x34 then 0x12.
void put_le16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

reply data(std::vector<std::uint8_t> bytes) { return reply{reply::kind::data, std::move(bytes)}; }
reply stalled() { return reply{reply::kind::stall, {}}; }

// Running XOR of every byte, so an intact frame's bytes, check included, XOR to zero; {0x10, 0x66,
// 0x66} gives 0x10.
std::uint8_t xor_of(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t check = 0;
    for (const auto b : bytes) {
        check ^= b;
    }
    return check;
}

// A timeout answers with kind none, which the sensor bed keeps unanswered until it is discarded.
reply with_fault(fault_kind kind, std::uint8_t request, const std::vector<std::uint8_t>& payload) {
    switch (kind) {
    case fault_kind::stall:
        return stalled();
    case fault_kind::timeout:
        return reply{reply::kind::none, {}};
    case fault_kind::bad_check: {
        auto frame = make_frame(request, payload);
        // Only the check byte changes, so the echo and payload stay intact but the XOR no longer
        // matches.
        frame.back() ^= 0x5A;
        return data(frame);
    }
    case fault_kind::short_reply:
        // Just the echoed request byte, with neither payload nor check.
        return data({request});
    case fault_kind::wrong_echo:
        // The check is recomputed over the altered echo, so only the echo is wrong: request 0x10
        // comes back as 0x50.
        return data(make_frame(static_cast<std::uint8_t>(request ^ 0x40), payload));
    case fault_kind::full_reply: {
        auto padded = payload;
        // Pads with 0xA5, or truncates, to 62 bytes, so the frame with echo and check fills
        // exactly 64.
        padded.resize(frame_capacity - 2, 0xA5);
        return data(make_frame(request, padded));
    }
    }
    // Reached only for a value outside the enumerators.
    return stalled();
}

}  // namespace

// Layout is request, payload, XOR of both: request 0x02 with payload {0x02} gives {0x02, 0x02,
// 0x00}.
std::vector<std::uint8_t> make_frame(std::uint8_t request, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> frame;
    frame.reserve(payload.size() + 2);
    frame.push_back(request);
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.push_back(xor_of(frame));
    return frame;
}

// Each char becomes a 16-bit unit with a zero high byte after the length and type bytes: "ab"
// gives {6, 3, 'a', 0, 'b', 0}.
std::vector<std::uint8_t> make_string_descriptor(const std::string& text) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * text.size()), descriptor_string};
    for (const char c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

// Declares USB 2.0 and a 64-byte control packet, and sets string indices 1, 2 and 3, which
// answer_standard maps to manufacturer, product and serial, plus one configuration.
std::vector<std::uint8_t> make_device_descriptor(const sensor_identity& identity) {
    std::vector<std::uint8_t> d{18, descriptor_device, 0x00, 0x02, 0x00, 0x00, 0x00, 64};
    put_le16(d, identity.vendor_id);
    put_le16(d, identity.product_id);
    put_le16(d, identity.bcd_device);
    d.insert(d.end(), {1, 2, 3, 1});
    return d;
}

std::vector<std::uint8_t> make_configuration_descriptor() {
    return {9, descriptor_configuration, 18, 0, 1, 1, 0, 0x80, 50,  // one configuration
            9, 4, 0, 0, 0, 0xFF, 0, 0, 0};                         // one vendor interface, no endpoint
}

sensor_model::sensor_model(sensor_identity identity) : identity_(std::move(identity)) {}

void sensor_model::set_chip_ids(std::vector<std::uint8_t> chip_ids) {
    std::lock_guard lock(mutex_);
    chip_ids_ = std::move(chip_ids);
}

void sensor_model::set_raw(std::uint8_t channel, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    raw_[channel] = std::move(bytes);
}

void sensor_model::set_calibration(std::uint16_t argument, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    calibration_[argument] = std::move(bytes);
}

void sensor_model::set_user_calibration(std::uint8_t channel, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    user_calibration_[channel] = std::move(bytes);
}

void sensor_model::set_asc(bool enabled) {
    std::lock_guard lock(mutex_);
    asc_enabled_ = enabled;
}

void sensor_model::set_string_descriptor(std::uint8_t index, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    strings_[index] = std::move(bytes);
}

void sensor_model::set_string_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    string_delay_ = delay;
}

unsigned sensor_model::string_requests(std::uint8_t index) const {
    std::lock_guard lock(mutex_);
    const auto found = string_requests_.find(index);
    return found == string_requests_.end() ? 0 : found->second;
}

void sensor_model::add_fault(fault f) {
    std::lock_guard lock(mutex_);
    faults_.push_back({f});
}

void sensor_model::clear_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<setup_packet> sensor_model::vendor_requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void sensor_model::clear_requests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::map<std::uint8_t, std::vector<std::uint16_t>> sensor_model::saves() const {
    std::lock_guard lock(mutex_);
    return saves_;
}

// Every string descriptor request is counted by index and given string_delay_, which the sensor
// bed uses to postpone the reply. Data longer than wLength is cut as a device would cut it, so a
// request for 9 bytes of the 18-byte device descriptor gets the first 9.
reply sensor_model::answer(const setup_packet& setup) {
    reply r = setup.request_type == vendor_in ? answer_vendor(setup) : answer_standard(setup);
    if (setup.request_type == standard_in && setup.request == get_descriptor &&
        static_cast<std::uint8_t>(setup.value >> 8) == descriptor_string) {
        // Taken only after answer_vendor or answer_standard has returned and released the same
        // non-recursive mutex.
        std::lock_guard lock(mutex_);
        ++string_requests_[static_cast<std::uint8_t>(setup.value & 0xFF)];
        r.delay = string_delay_;
    }
    // A vendor frame is cut the same way, and its check byte can be lost in the cut.
    if (r.what == reply::kind::data && r.bytes.size() > setup.length) {
        r.bytes.resize(setup.length);
    }
    return r;
}

reply sensor_model::answer_standard(const setup_packet& setup) const {
    if (setup.request_type != standard_in || setup.request != get_descriptor) {
        return stalled();
    }
    const auto type = static_cast<std::uint8_t>(setup.value >> 8);
    const auto index = static_cast<std::uint8_t>(setup.value & 0xFF);
    if (type == descriptor_device) {
        return data(make_device_descriptor(identity_));
    }
    if (type == descriptor_configuration) {
        return data(make_configuration_descriptor());
    }
    if (type != descriptor_string) {
        return stalled();
    }
    // The device and configuration descriptors come from identity_ alone, so the lock is needed
    // only from here, for strings_.
    std::lock_guard lock(mutex_);
    // A string set through set_string_descriptor overrides even the defaults at indices 0 to 3.
    if (const auto it = strings_.find(index); it != strings_.end()) {
        return data(it->second);
    }
    switch (index) {
    case 0:
        // The language list holds a single language ID, 0x0409.
        return data({4, descriptor_string, 0x09, 0x04});
    case 1:
        return data(make_string_descriptor(identity_.manufacturer));
    case 2:
        return data(make_string_descriptor(identity_.product));
    case 3:
        return data(make_string_descriptor(identity_.serial));
    default:
        return stalled();
    }
}

// Runs with mutex_ held by answer_vendor. Armed faults are tried in the order they were added, and
// the first eligible one wins. Each fault matching the request counts it in seen, even after it is
// used up. With skip 2 and count 1, the third matching request gets the fault and later ones fall
// through; a count of 0 never runs out.
std::optional<fault_kind> sensor_model::take_fault(std::uint8_t request) {
    for (auto& armed : faults_) {
        if (armed.f.request != request) {
            continue;
        }
        if (armed.seen++ < armed.f.skip) {
            continue;
        }
        if (armed.f.count != 0 && armed.used >= armed.f.count) {
            continue;
        }
        ++armed.used;
        return armed.f.kind;
    }
    return std::nullopt;
}

// Every vendor request is logged before faults apply. The channel is wValue's low byte, but
// request 0x11 looks up calibration by the whole wValue. A request with no payload stalls unless a
// fault takes over.
reply sensor_model::answer_vendor(const setup_packet& setup) {
    std::lock_guard lock(mutex_);
    requests_.push_back(setup);
    const auto channel = static_cast<std::uint8_t>(setup.value & 0xFF);
    std::optional<std::vector<std::uint8_t>> payload;
    switch (setup.request) {
    case 0x02:
        payload = std::vector<std::uint8_t>{static_cast<std::uint8_t>(chip_ids_.size())};
        break;
    case 0x01:
        if (channel < chip_ids_.size()) {
            payload = std::vector<std::uint8_t>{chip_ids_[channel]};
        }
        break;
    case 0x10:
        if (const auto it = raw_.find(channel); it != raw_.end()) {
            payload = it->second;
        }
        break;
    case 0x11:
        if (const auto it = calibration_.find(setup.value); it != calibration_.end()) {
            payload = it->second;
        }
        break;
    case 0x20:
        if (const auto it = user_calibration_.find(channel); it != user_calibration_.end()) {
            payload = it->second;
        }
        break;
    case 0x21:
    case 0x23:
        // Only saves whose wIndex is 0xFFFF are recorded, as wValues in arrival order under their
        // request code.
        if (setup.index == save_index) {
            saves_[setup.request].push_back(setup.value);
        }
        payload = std::vector<std::uint8_t>{};
        break;
    case 0x31:
        asc_enabled_ = setup.value != 0;
        payload = std::vector<std::uint8_t>{};
        break;
    case 0x32:
        payload = std::vector<std::uint8_t>{static_cast<std::uint8_t>(asc_enabled_ ? 1 : 0)};
        break;
    case 0x30:
    case 0xFE:
    case 0xFA:
        payload = std::vector<std::uint8_t>{};
        break;
    default:
        break;
    }
    // Faults are taken after the payload is built and any state is changed, so a faulted 0x31
    // still sets the ASC flag and a faulted save is still recorded.
    if (const auto f = take_fault(setup.request)) {
        return with_fault(*f, setup.request, payload.value_or(std::vector<std::uint8_t>{}));
    }
    if (!payload) {
        return stalled();
    }
    return data(make_frame(setup.request, *payload));
}

}  // namespace morvex::testing::usb
