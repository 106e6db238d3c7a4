#pragma once
// What every HTTP request runs: record the client, refuse while paused, route.
#include "state/app_state.h"
#include "server/http_response.h"
#include "server/shared_build.h"

namespace tv {

// The catalogue builds that the requests of one server share.
struct CatalogueBuilds {
  SharedBuild tree;
  SharedBuild libraries;
};

// Records the client and the time, then answers by the raw target (byte for
// byte, query included, never decoded). The method and body are never read.
HttpResponse handle_request(const HttpRequest& request, AppState& state, CatalogueBuilds& builds);

// The routing alone, for a server that is not paused.
HttpResponse route_request(const HttpRequest& request, AppState& state, CatalogueBuilds& builds);

}  // namespace tv
