#pragma once

// JSON text and files in and out, and changes to documents. Every function but
// replace_key_everywhere reports failures as warnings and a false or unchanged result.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "morvex/common/log/log_failures.hpp"

namespace morvex::common::json {

// Documents from outside (text given to parse, files given to read_file) nest at most this deep;
// a deeper one is refused like text that does not parse, before anything builds or copies it.
inline constexpr std::size_t max_nesting_depth = 64;

// The largest file read_file reads unless told otherwise: 16 MiB.
inline constexpr std::size_t max_file_document_size = std::size_t{16} << 20;

// Strict parse of one JSON document (no comments; a leading byte-order mark is skipped), nested
// at most max_nesting_depth deep. A number beyond the range of a double is held as an infinity
// of its sign, which every typed reader refuses as out of range. On failure out is unchanged
// and, unless quiet, the text's length and the error's byte position are logged, never the text.
bool parse(const std::string& text, nlohmann::json& out, bool quiet);

// The document as text: indent spaces per level (-1: one line), members in key order, UTF-8
// as is; text that is not valid UTF-8 is replaced, never thrown on.
std::string dump(const nlohmann::json& document, int indent = -1);

// Reads and parses the whole file as parse does; failures are logged as mode says. Only a regular
// file of at most max_size bytes is read. out is changed on success only.
bool read_file(const std::filesystem::path& path, nlohmann::json& out, log_failures mode,
               std::size_t max_size = max_file_document_size);

// Replaces the file with the document: four spaces per level, members in key order, no final
// newline, no byte-order mark (see write_file_content for how the file is replaced).
bool write_file(const std::filesystem::path& path, const nlohmann::json& document, bool quiet);

// Removes the member named by each pointer from its parent object; "/" runs count as one and
// the leading one is optional. Array elements are never removed.
void erase(nlohmann::json& document, const std::vector<std::string>& pointers, bool quiet);

// Makes target equal to source, reusing what target holds where both have the same shape (an
// object of the same members, an array of the same length, a string): a value replaced by a
// newer one of the same shape allocates and frees nothing.
void assign_into(nlohmann::json& target, const nlohmann::json& source);

// A copy with the JSON Patch (RFC 6902) applied, wholly or not at all.
nlohmann::json apply_patch(const nlohmann::json& document, const nlohmann::json& patch, bool quiet);

// A copy in which every member named key below the top level (and everything under it) is
// replaced by value, which must be null, a boolean, a number or a string. Empty objects and
// arrays come back as null. Throws the library's errors and std::regex_error.
nlohmann::json replace_key_everywhere(const nlohmann::json& document, const std::string& key,
                                      const nlohmann::json& value);

}  // namespace morvex::common::json
