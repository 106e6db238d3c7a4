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
HttpResponse serve_description(AppState& state);

}  // namespace tv
