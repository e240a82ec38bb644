// What a sensor answers, as the USB device client parses it: the channel count and chip id list,
// the factory calibration slots and channels, the user-calibration points and the raw readings,
// taken one answer at a time from the input until it runs out (then the sensor fails). What
// reaches the vault must be what it can take: the device added once before its updates, every
// update's patches applying to the documents as they stand, and no reading NaN or infinite.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "morvex/device/usb/client.hpp"
#include "morvex/protocol/definitions/point.hpp"
#include "morvex/protocol/usb/context.hpp"
#include "morvex/protocol/usb/sensor_transport.hpp"

namespace {

namespace pu = morvex::protocol::usb;
using std::chrono::milliseconds;

// Reads the fuzz input front to back. Each take either consumes what it asks for or fails without
// advancing, and once the input is used up every later request fails.
struct input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool take(std::uint8_t& out) {
        if (at >= size) {
            return false;
        }
        out = data[at++];
        return true;
    }
    bool take(std::vector<std::uint8_t>& out, std::size_t n) {
        // at never exceeds size, so size - at cannot wrap, and comparing this way avoids computing
        // at + n.
        if (size - at < n) {
            return false;
        }
        out.assign(data + at, data + at + n);
        at += n;
        return true;
    }
};

// Answers every request from the input inside the context's event handling.
class input_transport final : public pu::sensor_transport {
public:
    explicit input_transport(input& in) : in_(in) {}
    // Answers submitted but not yet delivered; the fuzz loop checks it to tell whether the client
    // is idle.
    std::vector<std::function<void()>> in_flight;
    // Set right after the context is built, because the context's event handler needs the
    // transport and the transport needs the context.
    pu::context* ctx = nullptr;

    bool open() override { return true; }
    void delayed_close() override {}
    void process_delayed_close() override {}

    int deliver() {
        // The pending answers are moved out first, so any request an answer submits is queued for
        // the next delivery and not run in this loop.
        auto now = std::move(in_flight);
        in_flight.clear();
        for (auto& answer : now) {
            // Each completion is reported to the context before its callback runs, matching the
            // transfer_submitted call in queue.
            ctx->transfer_completed();
            answer();
        }
        return 0;
    }

    bool number_channels(milliseconds, pu::request::number_channels_callback cb) override {
        return queue([this, cb] {
            std::uint8_t n = 0;
            // A failed take reports failure with the count left at zero.
            const bool ok = in_.take(n);
            cb(ok, n);
        });
    }
    bool chip_id(milliseconds, std::uint8_t channel, pu::request::chip_id_callback cb) override {
        return queue([this, channel, cb] {
            std::uint8_t chip = 0;
            const bool ok = in_.take(chip);
            cb(ok, channel, chip);
        });
    }
    bool calibration(milliseconds, std::uint8_t channel, pu::request::bytes_callback cb) override {
        return queue([this, channel, cb] { bytes(channel, cb); });
    }
    bool user_calibration(milliseconds, std::uint8_t channel, pu::request::user_calibration_callback cb) override {
        return queue([this, channel, cb] {
            std::uint8_t supported = 0;
            std::vector<std::uint8_t> raw;
            morvex::protocol::point_array points{};
            // An answer is one support byte, whose low bit is the supported flag, followed by 48
            // bytes of points. The points stay default-filled when the input runs short.
            const bool ok = in_.take(supported) && in_.take(raw, 48);
            if (ok) {
                morvex::protocol::points_from_bytes(raw, points);
            }
            cb(ok, (supported & 1) != 0, channel, points);
        });
    }
    bool raw(milliseconds, std::uint8_t channel, pu::request::bytes_callback cb) override {
        return queue([this, channel, cb] { bytes(channel, cb); });
    }
    // Write requests take nothing from the input: the legacy write always fails, and the other
    // writes always succeed.
    bool set_legacy_user_calibration(milliseconds, std::uint8_t, std::uint8_t, double, double,
                                     pu::request::write_callback cb, bool) override {
        return queue([cb] { cb(false); });
    }
    bool set_user_calibration_points(milliseconds, std::uint8_t, std::uint8_t, double, double,
                                     pu::request::write_callback cb) override {
        return queue([cb] { cb(true); });
    }
    bool set_user_calibration_coeffs(milliseconds, std::uint8_t, std::uint8_t, double,
                                     pu::request::write_callback cb) override {
        return queue([cb] { cb(true); });
    }
    // Reading the ASC flag always fails, while the setters below echo the value they were given.
    bool get_kvn140_asc(milliseconds, pu::request::flag_callback cb) override {
        return queue([cb] { cb(false, false); });
    }
    bool set_kvn140_asc(milliseconds, bool enabled, pu::request::flag_callback cb) override {
        return queue([cb, enabled] { cb(true, enabled); });
    }
    bool set_kvn140_frc(milliseconds, std::int32_t value, pu::request::value_callback cb) override {
        return queue([cb, value] { cb(true, value); });
    }
    bool set_kvn280_kz(milliseconds, std::int32_t value, pu::request::value_callback cb) override {
        return queue([cb, value] { cb(true, value); });
    }

private:
    bool queue(std::function<void()> answer) {
        in_flight.push_back(std::move(answer));
        ctx->transfer_submitted();
        return true;
    }
    void bytes(std::uint8_t channel, const pu::request::bytes_callback& cb) {
        std::uint8_t length = 0;
        std::vector<std::uint8_t> payload;
        // The length byte is taken modulo 62, so a payload is 0 to 61 bytes; with too few bytes
        // left, the answer fails.
        const bool ok = in_.take(length) && in_.take(payload, length % 62U);
        cb(ok, channel, payload);
    }
    input& in_;
};

void require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// No reading reaches the vault as NaN or infinity: a failed conversion is a status.
bool all_finite(const nlohmann::json& value) {
    // Walks objects and arrays recursively. Only floating values are checked; integers and other
    // types pass.
    if (value.is_number_float()) {
        return std::isfinite(value.get<double>());
    }
    if (value.is_structured()) {
        return std::all_of(value.begin(), value.end(), [](const nlohmann::json& inner) { return all_finite(inner); });
    }
    return true;
}

// The vault as the sensor's client sees it: an addition before any update, and every
// update's patches apply to the documents as they stand, as the vault applies them.
struct vault_record {
    bool added = false;
    nlohmann::json device;
    nlohmann::json exhaustive_device;

    void add(const std::string& serial, const std::string& interface, const nlohmann::json& d,
             const nlohmann::json& exhaustive) {
        // The device may be added once per add/remove cycle, and only under the serial and
        // interface this harness gives the client.
        require(!added && serial == "123456" && interface == "usbvesko");
        require(d.is_object() && exhaustive.is_object() && all_finite(d) && all_finite(exhaustive));
        added = true;
        device = d;
        exhaustive_device = exhaustive;
    }
    void update(const std::string& serial, const nlohmann::json& patch, const nlohmann::json& exhaustive_patch) {
        require(added && serial == "123456");
        require(all_finite(patch) && all_finite(exhaustive_patch));
        // patch_inplace throws on a patch that does not fit the stored document, and trapping
        // turns that into a reported crash.
        try {
            device.patch_inplace(patch);
            exhaustive_device.patch_inplace(exhaustive_patch);
        } catch (const nlohmann::json::exception&) {
            __builtin_trap();
        }
    }
    // A stop removes the device whether or not it was added; the vault ignores an unknown one.
    void remove(const std::string& serial) {
        require(serial == "123456");
        // Clearing added lets a later add pass its check.
        added = false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input in{data, size};
    auto transport = std::make_shared<input_transport>(in);
    // The context's event handler is the transport's deliver, so each process_events call answers
    // everything submitted since the last call.
    auto ctx = std::make_shared<pu::context>(milliseconds{5}, std::chrono::microseconds{0}, nullptr,
                                             [&transport](std::chrono::microseconds) { return transport->deliver(); });
    transport->ctx = ctx.get();
    vault_record record;
    morvex::device::handle::vault::manager vault;
    vault.default_unit = [](std::uint8_t unit) { return unit; };
    vault.add_device = [&record](const std::string& serial, const std::string& interface, const std::string&,
                                 const nlohmann::json& d, const nlohmann::json&, const nlohmann::json& exhaustive,
                                 const nlohmann::json&) {
        // Dumping with the replace handler turns invalid UTF-8 in the document into replacement
        // characters instead of throwing, so every added document is run through serialization.
        static_cast<void>(d.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        record.add(serial, interface, d, exhaustive);
    };
    vault.update_device = [&record](const std::string& serial, const std::string&, const nlohmann::json& patch,
                                    const nlohmann::json& exhaustive_patch,
                                    const auto&) { record.update(serial, patch, exhaustive_patch); };
    vault.remove_device = [&record](const std::string& serial, const std::string&) { record.remove(serial); };
    {
        auto c = std::make_shared<morvex::device::usb::client>(vault, ctx, milliseconds{50}, milliseconds{100},
                                                               "123456", false, 3, 101325.0);
        morvex::device::usb::usb_information info;
        info.product = "USB-MOCK210";
        c->start_transport(transport, info);
        // Up to 64 rounds of event processing, ending early once the client reports it is no
        // longer started.
        for (int pass = 0; pass < 64 && c->started(); ++pass) {
            // The loop adds a user-calibration write and a data request only when no answer is
            // pending and the client is ready, so new work never overlaps unanswered transfers.
            if (transport->in_flight.empty() && c->ready()) {
                c->set_user_calibration("SHT31 Temperature", 0x01, morvex::protocol::point{1.0, 2.0});
                c->get_data();
            }
            ctx->process_events();
        }
        c->stop();
        // Delivers whatever the stop left queued.
        ctx->process_events();
    }
    // Called once the client's block has closed and the harness's own pointer to the client is
    // gone.
    ctx->clear_clients();
    return 0;
}
