#include "platform/dir_listing_native.h"

#include <windows.h>

#include <string>

#include "common/path_text.h"

namespace tv::platform {

namespace {

void append_code_point(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 to UTF-8, keeping an unpaired surrogate as its three-byte form
// (generalized UTF-8), which any UTF-8 validity check rejects.
std::string name_to_utf8(const wchar_t* name) {
  std::string out;
  for (size_t i = 0; name[i] != L'\0'; ++i) {
    const auto unit = static_cast<uint32_t>(name[i]);
    const auto next = static_cast<uint32_t>(name[i + 1]);
    if (unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      ++i;
    } else {
      append_code_point(out, unit);
    }
  }
  return out;
}

// A link's target's attributes (symbolic links and junctions followed);
// `path` is in the verbatim form.
bool is_directory_following_links(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool read = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return read && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// Sizes come with the listing here, so `wants_size` is never asked.
bool list_directory_as_listed(const std::filesystem::path& dir, const std::function<bool(std::string_view)>&,
                              const std::function<void(const DirEntry&)>& visit) {
  WIN32_FIND_DATAW data{};
  // The verbatim form: an entry's name is never trimmed or taken for a device.
  std::wstring listed = verbatim_path(dir).native();
  if (!listed.empty() && listed.back() != L'\\') listed += L'\\';
  const std::wstring pattern = listed + L"*";
  const HANDLE listing = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                          FIND_FIRST_EX_LARGE_FETCH);
  if (listing == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;  // empty drive root
  do {
    const wchar_t* raw = data.cFileName;
    if (raw[0] == L'.' && (raw[1] == L'\0' || (raw[1] == L'.' && raw[2] == L'\0'))) continue;
    const std::string name = name_to_utf8(raw);
    DirEntry entry;
    entry.name = name;
    entry.native_name = raw;
    // Other reparse points (cloud placeholders, deduplicated files) are the
    // entry itself. Wine lists a link of the host file system with no tag.
    entry.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                    (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK || data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT ||
                     data.dwReserved0 == 0);
    // The listing's own type, but a link is what it leads to.
    entry.is_directory = entry.is_link ? is_directory_following_links(listed + raw)
                                       : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!entry.is_directory) entry.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    visit(entry);
  } while (FindNextFileW(listing, &data));  // ERROR_NO_MORE_FILES or a read error: the listing ends
  FindClose(listing);
  return true;
}

}  // namespace tv::platform
