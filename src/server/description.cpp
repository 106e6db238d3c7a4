#include "server/description.h"

#include "common/unicode.h"
#include "server/device_type.h"

namespace tv {

namespace {

// The characters XML 1.0 allows in a document, escaped or not.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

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
  // A name holding a control character stays as typed everywhere else; the
  // document leaves it out, or no XML parser would read the document.
  doc += "<friendlyName>" + escape_xml_text(keep_code_points(name, is_xml_char)) + "</friendlyName>\n";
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
