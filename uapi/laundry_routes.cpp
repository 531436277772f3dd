#include "uapi/laundry_routes.h"

namespace zalefi::uapi {

std::optional<THttpResponse> HandleLaundryRoute(udb::TLaundryDB& /*store*/,
                                                const THttpRequest& /*request*/) {
  return std::nullopt;
}

}  // namespace zalefi::uapi
