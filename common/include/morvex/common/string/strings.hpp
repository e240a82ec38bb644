#pragma once

// Byte-string helpers: ASCII only, "." as the decimal point whatever the locale.
// Three forms: in place (std::string&), copy (const std::string& → new string) and by value.

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvex::common {

// --- tests ---------------------------------------------------------------------------------

// An empty prefix or suffix always matches; a longer one never does.
bool starts_with(const std::string& text, const std::string& prefix);
bool ends_with(const std::string& text, const std::string& suffix);
// An empty part is always found.
bool contains(const std::string& text, const std::string& part);
// True for an empty list, else when any element occurs in text.
bool contains_any(const std::string& text, const std::vector<std::string>& parts);

// --- character classes (ASCII; a byte of 0x80 or above is in no class) ---------------------

// Whole text: true when it is not empty and every byte is in the class.
bool is_digit(const std::string& text);
bool is_alpha(const std::string& text);
bool is_alnum(const std::string& text);
// One byte: false when index is at or past the end.
bool is_digit(const std::string& text, std::uint32_t index);
bool is_alpha(const std::string& text, std::uint32_t index);
bool is_alnum(const std::string& text, std::uint32_t index);

// The value of one hexadecimal digit (either case), or -1 for any other character.
int hex_digit_value(char c);

// --- case ----------------------------------------------------------------------------------

std::string to_lower(std::string text);
std::string to_upper(std::string text);
// Only the byte at index; an index at or past the end leaves the text as it is.
std::string to_lower(std::string text, std::uint32_t index);
std::string to_upper(std::string text, std::uint32_t index);

// --- trimming and cutting ------------------------------------------------------------------

// Whitespace is space, tab, LF, VT, FF and CR.
void trim_left(std::string& text);
void trim_right(std::string& text);
void trim(std::string& text);
std::string trim_left_copy(const std::string& text);
std::string trim_right_copy(const std::string& text);
std::string trim_copy(const std::string& text);

// Removes a non-empty prefix or suffix when the text has it.
void remove_prefix(std::string& text, const std::string& prefix);
void remove_suffix(std::string& text, const std::string& suffix);
std::string remove_prefix_copy(const std::string& text, const std::string& prefix);
std::string remove_suffix_copy(const std::string& text, const std::string& suffix);

// Prepends or appends; with if_missing, only when the text does not have it already.
std::string add_prefix(const std::string& text, const std::string& prefix, bool if_missing);
std::string add_suffix(const std::string& text, const std::string& suffix, bool if_missing);

// Removes everything before the first occurrence of separator (the separator stays).
void erase_before_first(std::string& text, const std::string& separator);
std::string erase_before_first_copy(const std::string& text, const std::string& separator);

// The bytes after the last occurrence of separator; the whole text when it does not occur.
std::string after_last(const std::string& text, const std::string& separator);
// The text up to and including the first occurrence of separator; the whole text when it does
// not occur.
std::string up_to_first(const std::string& text, const std::string& separator);

// Every NUL byte removed, wherever it stands.
void remove_nul(std::string& text);
std::string remove_nul_copy(std::string text);

// --- numbers ("." as decimal point; the whole text must be the number) ----------------------

// The try forms write out only on success; errno is left as found except after a range error.
bool try_to_double(const std::string& text, double& out);
bool try_to_float(const std::string& text, float& out);
double to_double(const std::string& text, double fallback);
float to_float(const std::string& text, float fallback);

// --- splitting, joining, replacing ---------------------------------------------------------

// Empty pieces are kept only with keep_empty; an empty text gives an empty list.
std::vector<std::string> split(const std::string& text, const std::string& separator, bool keep_empty = false);
// The parts with separator between neighbours, and once more at the end with
// trailing_separator; an empty list gives an empty text.
std::string join(const std::vector<std::string>& parts, const std::string& separator,
                 bool trailing_separator = false);
// As join over the parts from index first on.
std::string join(const std::vector<std::string>& parts, const std::string& separator, std::uint32_t first,
                 bool trailing_separator);
// join(parts, separator, 1) would silently mean a trailing separator: say first and the flag.
template <std::integral Index>
    requires(!std::same_as<Index, bool>)
std::string join(const std::vector<std::string>& parts, const std::string& separator, Index first) = delete;

// Every occurrence of from replaced by to, left to right; inserted text is not searched again.
std::string replace_all(const std::string& text, const std::string& from, const std::string& to);

// --- paths ---------------------------------------------------------------------------------

// The path without the extension of its file name; keep_directory false keeps only the file name.
std::string file_name(const std::string& path, bool keep_directory);
// The file name without its extension; empty for a null path.
std::string file_stem(const char* path);

// --- other ---------------------------------------------------------------------------------

// A random version-4 UUID, lower-case. Not safe to call from several threads at once.
std::string random_uuid();

// Decodes UTF-16LE bytes to UTF-8; an empty text (and a log line) for odd sizes or bad surrogates.
std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes);

}  // namespace morvex::common
