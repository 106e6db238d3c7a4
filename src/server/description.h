#pragma once
// The UPnP device description that the SSDP reply points the headset to.
#include <string>
#include <string_view>

#include "state/app_state.h"
#include "server/http_response.h"

namespace tv {

// Replaces &, <, > and the double quote by their entities ("&" first); nothing else changes.
std::string escape_xml_text(std::string_view text);

// The thirteen-line document with the current device name, as application/xml.
// Characters that XML 1.0 allows nowhere (C0 controls other than tab, line
// feed and carriage return, U+FFFE, U+FFFF, bytes that are not UTF-8) are left
// out of the name there, and only there.
HttpResponse serve_description(AppState& state);

}  // namespace tv
