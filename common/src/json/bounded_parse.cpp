#include "json/bounded_parse.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "morvex/common/json/document.hpp"

namespace morvex::common::json::detail {
namespace {

// A number token whose value no double holds.
struct overflow {
    std::size_t ordinal;  // among the text's number tokens, in text order
    std::size_t begin;
    std::size_t end;
    bool negative;
};

struct scan_result {
    std::size_t too_deep_at = std::string_view::npos;
    std::vector<overflow> overflows;
};

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The power of ten of the token's first significant digit, saturated; the lowest value for zero.
long leading_power(std::string_view token) {
    constexpr long limit = 1'000'000'000;
    std::size_t i = (!token.empty() && token[0] == '-') ? 1 : 0;
    bool significant = false;
    long power = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        if (significant) {
            power = std::min(power + 1, limit);
        } else if (token[i] != '0') {
            significant = true;
        }
    }
    if (i < token.size() && token[i] == '.') {
        long place = 0;
        for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
            place = std::min(place + 1, limit);
            if (!significant && token[i] != '0') {
                significant = true;
                power = -place;
            }
        }
    }
    if (!significant) {
        return std::numeric_limits<long>::min();
    }
    long exponent = 0;
    bool negative_exponent = false;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
            negative_exponent = token[i] == '-';
            ++i;
        }
        for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
            exponent = std::min(exponent * 10 + (token[i] - '0'), limit);
        }
    }
    return power + (negative_exponent ? -exponent : exponent);
}

// Only a token with an exponent or of more than 308 digits can reach beyond a double.
bool overflows_double(std::string_view token) {
    const bool has_exponent = token.find_first_of("eE") != std::string_view::npos;
    if (!has_exponent && token.size() <= 308) {
        return false;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // Out of range is also what a value too small to tell from zero gives.
    return error == std::errc::result_out_of_range && leading_power(token) > 0;
}

std::size_t skip_string(std::string_view text, std::size_t open) {
    std::size_t i = open + 1;
    while (i < text.size() && text[i] != '"') {
        i += text[i] == '\\' ? 2 : 1;
    }
    return i;
}

// One pass, no recursion: the depth of brackets outside strings, and the numbers that overflow.
// For a text the library accepts, both are exact; any other text the library refuses anyway.
scan_result scan(std::string_view text) {
    scan_result result;
    std::size_t depth = 0;
    std::size_t ordinal = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = skip_string(text, i);
        } else if (c == '[' || c == '{') {
            if (++depth > max_nesting_depth) {
                result.too_deep_at = i;
                return result;
            }
        } else if (c == ']' || c == '}') {
            depth -= depth > 0 ? 1 : 0;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < text.size() && is_number_char(text[end])) {
                ++end;
            }
            if (overflows_double(text.substr(i, end - i))) {
                result.overflows.push_back({ordinal, i, end, c == '-'});
            }
            ++ordinal;
            i = end - 1;
        }
    }
    return result;
}

// The text with every overflowing number written as 0, and a callback that puts the infinity
// back where the parser meets that number.
nlohmann::json parse_with_overflows(std::string_view text, const std::vector<overflow>& overflows) {
    std::string substituted;
    substituted.reserve(text.size());
    std::size_t copied = 0;
    for (const auto& o : overflows) {
        substituted.append(text.substr(copied, o.begin - copied));
        substituted.push_back('0');
        copied = o.end;
    }
    substituted.append(text.substr(copied));

    std::size_t seen = 0;
    std::size_t next = 0;
    const auto restore = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::value && parsed.is_number()) {
            if (next < overflows.size() && overflows[next].ordinal == seen) {
                const double infinity = std::numeric_limits<double>::infinity();
                parsed = overflows[next].negative ? -infinity : infinity;
                ++next;
            }
            ++seen;
        }
        return true;
    };
    return nlohmann::json::parse(substituted, restore, true, false);
}

}  // namespace

parse_result parse_bounded(std::string_view text, nlohmann::json& out) {
    try {
        const auto scanned = scan(text);
        if (scanned.too_deep_at != std::string_view::npos) {
            return {parse_outcome::malformed, scanned.too_deep_at + 1};
        }
        if (scanned.overflows.empty()) {
            out = nlohmann::json::parse(text, nullptr, true, false);
        } else {
            out = parse_with_overflows(text, scanned.overflows);
        }
        return {};
    } catch (const nlohmann::json::parse_error& error) {
        return {parse_outcome::malformed, error.byte};
    } catch (const nlohmann::json::out_of_range&) {
        // A number the scan judged in range that the library's conversion does not hold.
        return {parse_outcome::malformed, 0};
    } catch (...) {
        return {parse_outcome::unexpected, 0};
    }
}

}  // namespace morvex::common::json::detail
