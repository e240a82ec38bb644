/*
 * Builds a fresh identifier of `id_length` characters, each drawn uniformly from the 62 letters
 * and digits, with a generator newly seeded on every call.
 */
#include "mqtt/client_id.hpp"

#include <random>
#include <string_view>

namespace morvex::gateway::mqtt {
namespace {

constexpr std::string_view id_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t id_length = 20;

}  // namespace

std::string make_client_id() {
    std::random_device seed;
    std::mt19937_64 generator(seed());
    // Indices run 0 to 61 inclusive, covering each character of the alphabet.
    std::uniform_int_distribution<std::size_t> pick(0, id_alphabet.size() - 1);
    std::string id;
    id.reserve(id_length);
    for (std::size_t i = 0; i < id_length; ++i) {
        id.push_back(id_alphabet[pick(generator)]);
    }
    return id;
}

}  // namespace morvex::gateway::mqtt
