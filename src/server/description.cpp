#include "server/description.h"

#include "server/device_type.h"

namespace tv {

std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

HttpResponse serve_description(AppState& state) {
  const std::string name = state.config.lock()->device_name;
  std::string doc;
  doc += "<?xml version=\"1.0\"?>\n";
  doc += "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n";
  doc += "<specVersion><major>1</major><minor>0</minor></specVersion>\n";
  doc += "<device>\n";
  doc += "<deviceType>";
  doc += DEVICE_TYPE;
  doc += "</deviceType>\n";
  doc += "<friendlyName>" + escape_xml_text(name) + "</friendlyName>\n";
  doc += "<manufacturer>Quillory Systems</manufacturer>\n";
  doc += "<modelName>Tessvane Host</modelName>\n";
  doc += "<modelNumber>1.0</modelNumber>\n";
  doc += "<isFirstPartyTessvane>true</isFirstPartyTessvane>\n";
  doc += "<UDN>uuid:tessvane-host</UDN>\n";
  doc += "</device>\n";
  doc += "</root>\n";
  HttpResponse response = text_response(200, std::move(doc));
  set_content_type(response, "application/xml");
  return response;
}

}  // namespace tv
