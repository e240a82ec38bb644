/*
 * Builds and recognises interface tags. A veskonet tag is a fixed word, optionally followed by ':'
 * and a hub serial. A lumivane tag is its word, optionally followed by ':' host ':' port. An empty
 * serial or host yields the bare word.
 */
#include "morvex/veskonet/utils/interface.hpp"

namespace morvex::veskonet {
namespace {

bool is_tag_of(std::string_view word, const std::string& interface) {
    if (interface.size() < word.size() || interface.compare(0, word.size(), word) != 0) {
        return false;
    }
    // The word must either end the tag or be followed by ':', so a longer word that merely starts
    // with the same letters does not match.
    return interface.size() == word.size() || interface[word.size()] == ':';
}

}  // namespace

std::string make_veskonet_interface(const std::string& hub_serial) {
    std::string tag(veskonet_interface_word);
    if (!hub_serial.empty()) {
        tag += ':';
        tag += hub_serial;
    }
    return tag;
}

std::string make_lumivane_interface(const std::string& host, std::uint16_t port) {
    std::string tag(lumivane_interface_word);
    if (!host.empty()) {
        tag += ':';
        tag += host;
        tag += ':';
        // The port is written in decimal, so host "h" with port 80 gives the word followed by
        // ":h:80".
        tag += std::to_string(port);
    }
    return tag;
}

bool is_veskonet_interface(const std::string& interface) { return is_tag_of(veskonet_interface_word, interface); }

bool is_lumivane_interface(const std::string& interface) { return is_tag_of(lumivane_interface_word, interface); }

}  // namespace morvex::veskonet
