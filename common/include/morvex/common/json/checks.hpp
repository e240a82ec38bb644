#pragma once

// Checks and typed getters over a JSON document addressed by JSON pointers (RFC 6901). None of
// them throws: a malformed pointer is logged and gives false or the fallback; a missing value
// or a value of another kind gives false or the fallback silently.

#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace morvex::common::json {

// Pointers checked in list order.
using pointers = std::vector<std::string>;

// Every pointer resolves.
bool contains(const nlohmann::json& document, const pointers& list);

// Every pointer that resolves names a value of the kind; one that does not resolve passes
// exactly when allow_missing. A number is a signed, unsigned or float value, never a boolean.
bool is_boolean(const nlohmann::json& document, const pointers& list, bool allow_missing);
bool is_string(const nlohmann::json& document, const pointers& list, bool allow_missing);
bool is_number(const nlohmann::json& document, const pointers& list, bool allow_missing);
bool is_null(const nlohmann::json& document, const pointers& list, bool allow_missing);
bool is_object(const nlohmann::json& document, const pointers& list, bool allow_missing);
bool is_array(const nlohmann::json& document, const pointers& list, bool allow_missing);

// Every pointer names an array whose elements are all of the kind.
bool is_array_of_booleans(const nlohmann::json& document, const pointers& list);
bool is_array_of_strings(const nlohmann::json& document, const pointers& list);
bool is_array_of_numbers(const nlohmann::json& document, const pointers& list);
bool is_array_of_nulls(const nlohmann::json& document, const pointers& list);

// The value at the pointer when it is of the kind, otherwise the fallback.
bool get_boolean(const nlohmann::json& document, const std::string& pointer, bool fallback);
std::string get_string(const nlohmann::json& document, const std::string& pointer, const std::string& fallback);
nlohmann::json get_object(const nlohmann::json& document, const std::string& pointer,
                          const nlohmann::json& fallback);
nlohmann::json get_array(const nlohmann::json& document, const std::string& pointer,
                         const nlohmann::json& fallback);
std::vector<std::string> get_strings(const nlohmann::json& document, const std::string& pointer,
                                     const std::vector<std::string>& fallback);

// The number at the pointer converted to T, otherwise the fallback. Integers convert as C++
// does (an integer type keeps the low bits); a float is truncated toward zero first. A negative
// number read as an unsigned type, and a float beyond 64 bits, count as the wrong type.
template <typename T>
    requires std::is_arithmetic_v<T>
T get_number(const nlohmann::json& document, const std::string& pointer, T fallback);

extern template int get_number<int>(const nlohmann::json&, const std::string&, int);
extern template unsigned int get_number<unsigned int>(const nlohmann::json&, const std::string&, unsigned int);
extern template long get_number<long>(const nlohmann::json&, const std::string&, long);
extern template unsigned long get_number<unsigned long>(const nlohmann::json&, const std::string&, unsigned long);
extern template double get_number<double>(const nlohmann::json&, const std::string&, double);

// Every pointer of every list passes the check of its list (each pointer checked alone, with
// allow_missing). Every failing pointer is checked and, unless quiet, logged.
bool is_matching(const nlohmann::json& document, const pointers& booleans, const pointers& strings,
                 const pointers& numbers, const pointers& objects, const pointers& arrays, const pointers& nulls,
                 bool allow_missing, bool quiet);

// The token escaped for use inside a pointer: "~" as "~0", "/" as "~1".
std::string escape_pointer_token(const std::string& token);

}  // namespace morvex::common::json
