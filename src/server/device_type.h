#pragma once
// The device type the description document and the SSDP replies both name.
#include <string_view>

namespace tv {

inline constexpr std::string_view DEVICE_TYPE = "urn:quillory-com:device:TessvaneServer:1";

}  // namespace tv
