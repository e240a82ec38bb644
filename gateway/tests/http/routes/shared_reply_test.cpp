// A kept reply is one buffer shared by every connection that is sent it: a connection still
// writing it when the vault changes sends the bytes it began with, whole.

#include <chrono>
#include <string>
#include <thread>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "morvex/device/handle/vault.hpp"
#include "morvex/gateway/http/router.hpp"
#include "morvex/gateway/http/server/server.hpp"
#include "vault/vault_fixture.hpp"

namespace {

using nlohmann::json;
using namespace morvex::gateway;
using asio::ip::tcp;

constexpr const char* devices_path = "/3.8.0/devices/usb";

std::string request_of(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// The body of a whole reply read up to the server's close.
std::string body_after_head(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

std::string read_to_close(tcp::socket& socket) {
    std::string reply;
    asio::error_code error;
    asio::read(socket, asio::dynamic_buffer(reply), error);
    return reply;
}

std::string get_body(std::uint16_t port, const std::string& path) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port});
    asio::write(socket, asio::buffer(request_of(path)));
    return body_after_head(read_to_close(socket));
}

struct served_vault {
    served_vault() {
        router.init(service, nullptr, vaults.vault, nullptr, nullptr);
        server.config.service = &service;
    }
    ~served_vault() { server.stop(); }

    vault::testing::vault_fixture vaults;
    http::server::service service;
    http::router<http::routes::info, http::routes::v3_5_0, http::routes::v3_6_0, http::routes::v3_7_0,
                 http::routes::v3_8_0, http::routes::expert::v3_6_0>
        router;
    http::server::server server;
};

TEST(shared_replies, a_reply_being_written_stays_whole_when_the_vault_changes_and_the_reply_is_rebuilt) {
    served_vault f;
    // A document larger than the socket buffers can hold, so that a reader that waits leaves
    // most of the reply in the server's output.
    auto device = vault::testing::device_document("B1", "M1", {"temperature"});
    device["info"]["note"] = std::string(8 * 1024 * 1024, 'n');
    auto handle = morvex::device::handle::vault::make(f.vaults.vault);
    handle.add_device("B1", "usbvesko", "M1", device, vault::testing::product_document("M1"),
                      vault::testing::exhaustive_document("B1", "M1", {"temperature"}),
                      vault::testing::exhaustive_product_document("M1"));
    f.vaults.drain();
    ASSERT_TRUE(f.server.start());
    const auto port = f.server.bound_port();

    // Built and kept; the next request gets the kept buffer.
    const std::string before = get_body(port, devices_path);
    ASSERT_GT(before.size(), 8u * 1024 * 1024);

    asio::io_context io;
    tcp::socket slow(io);
    slow.open(tcp::v4());
    slow.set_option(asio::socket_base::receive_buffer_size(4096));
    slow.connect({asio::ip::address_v4::loopback(), port});
    asio::write(slow, asio::buffer(request_of(devices_path)));
    // The first bytes have come: the handler has answered and the write is under way.
    for (int i = 0; i < 5000 && slow.available() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(slow.available(), 0u);

    // The vault changes and another client's request rebuilds the reply, replacing the kept one.
    f.vaults.update("B1", "usbvesko", vault::testing::magnitude_patch({"temperature"}, 42.0), json::array());
    f.vaults.drain();
    const std::string after = get_body(port, devices_path);
    const auto changed = json::parse(after, nullptr, false);
    ASSERT_TRUE(changed.is_object());
    EXPECT_EQ(changed["devices"]["B1"]["channels"]["temperature"]["value"]["magnitude"], 42.0);
    // Most of the first reply was still waiting to be written.
    EXPECT_LT(slow.available(), before.size());

    const std::string slow_body = body_after_head(read_to_close(slow));
    EXPECT_EQ(slow_body.size(), before.size());
    EXPECT_TRUE(slow_body == before) << "the reply written while the vault changed differs from the one it began as";
}

}  // namespace
