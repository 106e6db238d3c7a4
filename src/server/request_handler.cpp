#include "server/request_handler.h"

#include "server/catalogue.h"
#include "server/description.h"
#include "server/media.h"

namespace tv {

namespace {

HttpResponse json_response(std::string text) {
  HttpResponse response = text_response(200, std::move(text));
  set_content_type(response, "application/json");
  return response;
}

HttpResponse json_response(SharedText text) {
  HttpResponse response = json_response(std::string());
  response.shared_text = std::move(text);
  return response;
}

}  // namespace

HttpResponse route_request(const HttpRequest& request, AppState& state, CatalogueBuilds& builds) {
  const std::string_view target = request.target;
  if (target == "/api/ping" || target == "/api/ping/") return json_response("{\"ok\":true}");
  if (target == "/api/tree" || target == "/api/tree/")
    return json_response(builds.tree.get([&] { return api_tree(state); }));
  if (target == "/api/libraries" || target == "/api/libraries/")
    return json_response(builds.libraries.get([&] { return api_libraries(state); }));
  if (target == "/description.xml") return serve_description(state);
  if (target.starts_with("/media/")) return serve_media(target, request.headers, state);
  return text_response(200, "Tessvane Host");
}

HttpResponse handle_request(const HttpRequest& request, AppState& state, CatalogueBuilds& builds) {
  if (request.client_ip) *state.last_client_ip.lock() = *request.client_ip;
  state.last_request_ms.store(now_ms(), std::memory_order_relaxed);
  if (state.paused.load(std::memory_order_relaxed)) return text_response(503, "Server paused");
  return route_request(request, state, builds);
}

}  // namespace tv
