#pragma once
// The one way between program text (UTF-8) and file-system paths. Every other
// spelling (std::string to path, path::string()) goes through the ANSI code
// page on Windows and mangles any name outside it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tv {

// UTF-8 text as a path. On Windows the text is decoded to UTF-16, each
// ill-formed sequence becoming U+FFFD (such a path names no file the program
// listed). Elsewhere the bytes are taken as they are, so a name read from the
// disk that is not valid UTF-8 still names its file.
std::filesystem::path path_from_utf8(std::string_view text);

// A path as UTF-8 text for messages and answers; anything that is not valid
// text becomes U+FFFD (on Windows read from the UTF-16 name itself, which
// the library's own conversion refuses when a surrogate is unpaired).
std::string path_text(const std::filesystem::path& path);

// The path's exact UTF-8 form, or nothing when it is not valid text (bytes
// that are not UTF-8 on POSIX, an unpaired surrogate on Windows).
std::optional<std::string> path_utf8(const std::filesystem::path& path);

// The path as the system's file calls take it. On Windows: the verbatim
// form, \\?\C:\... or \\?\UNC\server\share\... for a share, absolute,
// backslashes only, "." and ".." resolved (a relative or drive-relative path
// from the current folder). Windows then reads every name as written (a
// trailing dot or space stays, "aux" or "con" is no device) and the length
// is not limited to MAX_PATH. Made at each call only, so that what users see
// and what the settings hold stays as they wrote it. Elsewhere the path as
// it is. An empty path stays empty.
std::filesystem::path verbatim_path(const std::filesystem::path& path);

// A path carried in a string that path_from_utf8 turns back into the same
// path: the native bytes on POSIX (nothing lost, valid UTF-8 or not), UTF-8
// on Windows (an unpaired surrogate becomes U+FFFD).
std::string path_string(const std::filesystem::path& path);

}  // namespace tv
