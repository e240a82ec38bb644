// Arbitrary text as the message of a WebSocket client: the command envelope parser and every
// command's checks must neither crash nor hand out anything but one well-formed reply.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "morvex/gateway/vault/manager.hpp"
#include "morvex/gateway/ws/routes/v3_8_0/commands.hpp"

namespace {

using nlohmann::json;
namespace commands = morvex::gateway::ws::routes::endpoints_ws_v3_8_0;

// A channel that keeps every text sent to it, so the harness can count and check the replies to
// one input; it always reports success and a live connection, with id 1.
class collecting_channel : public morvex::gateway::ws::websocket_channel {
public:
    std::uint64_t id() const override { return 1; }
    bool send(const std::string& text) override {
        sent.push_back(text);
        return true;
    }
    bool is_connected() const override { return true; }
    void close() override {}
    // Replies in the order they were sent; a fresh channel per input holds only that input's
    // replies.
    std::vector<std::string> sent;
};

// A USB manager that touches no device; its checked setters abort the process on a value outside
// the range, so the fuzzer reports any value that passed the command checks unfiltered.
class ignoring_usb : public morvex::gateway::ws::commands::usb_device_manager {
public:
    void set_asc_enabled(const std::string&, bool) override {}
    // E.g. 399 or 2001 aborts; 400 and 2000 pass.
    void set_frc_value(const std::string&, int value) override { check(value >= 400 && value <= 2000); }
    void set_kz_value(const std::string&, int ppm) override { check(ppm >= 0 && ppm <= 220000); }
    void clear_all_user_calibration(const std::string&) override {}
    void set_user_calibration(const std::string&, const std::string&, const json& points, std::uint8_t) override {
        // Points must be a non-empty array of at most three entries.
        check(points.is_array() && !points.empty() && points.size() <= 3);
    }
    static void check(bool ok) {
        if (!ok) {
            std::abort();
        }
    }
};

// The device document has a temperature channel with magnitude 1.0 and a channel named "a/b" with
// an empty object, putting a slash inside a channel name.
json device(const std::string& serial, const std::string& model) {
    return {{"model", model},
            {"info", {{"serial", serial}, {"product", model}}},
            {"channels", {{"temperature", {{"value", {{"magnitude", 1.0}}}}}, {"a/b", json::object()}}}};
}

json product() {
    // Both channels are marked as having user calibration.
    return {{"channels",
             {{"temperature", {{"unit", "celsius"}, {"details", {{"has_user_calibration", true}}}}},
              {"a/b", {{"unit", "kpa"}, {"details", {{"has_user_calibration", true}}}}}}}};
}

struct fuzz_route {
    // Runs once, through the static in the entry point, and is shared by every input.
    fuzz_route() {
        vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, {}, {});
        // Three devices: two KVN models and one whose serial and model both contain a slash.
        for (const auto& [serial, model] : {std::pair{"K140", "VCP-KVN140"}, {"K280", "VCP-KVN280"}, {"C/1", "M/1"}}) {
            vault->add_device(serial, "usbvesko", model, device(serial, model), product(), device(serial, model),
                              product());
        }
        // run executes work posted to the executor until none is left, so anything queued by
        // add_device is done before the first input.
        io.run();
    }
    asio::io_context io;
    // io is declared before vault, so it exists when vault takes its executor.
    std::shared_ptr<morvex::gateway::vault::manager> vault =
        std::make_shared<morvex::gateway::vault::manager>(io.get_executor(), "fuzz", json::object());
    // No veskonet device manager: add_veskonet_client is answered at once, on this thread.
    commands::managers targets{nullptr, vault, std::make_shared<ignoring_usb>(), nullptr};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_route route;
    const auto channel = std::make_shared<collecting_channel>();
    // The bytes are taken as text of exactly size bytes, embedded nulls kept.
    commands::on_receive(channel, std::string(reinterpret_cast<const char*>(data), size), route.targets);
    if (channel->sent.size() > 1) {
        std::abort();
    }
    for (const auto& text : channel->sent) {
        // Text that is not JSON throws here; the exception goes uncaught and the fuzzer reports it
        // as a crash.
        const json reply = json::parse(text);
        if (!reply.is_object() || !reply.contains("message")) {
            // Only add_veskonet_client's answer may come without a message, and it is never a
            // success here.
            std::abort();
        }
    }
    // An input that got no reply at all is accepted.
    return 0;
}
