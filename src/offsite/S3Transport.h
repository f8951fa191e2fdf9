// The HTTP(S) connection to the store: each request signed with AWS Signature V4 by libcurl, the peer's
// certificate checked against the system's, connections kept open between requests.
#pragma once

#include <memory>

#include "offsite/OffsiteSettings.h"
#include "offsite/S3Request.h"

namespace ma {

class S3Transport {
  public:
    explicit S3Transport(const OffsiteSettings& settings);
    ~S3Transport();
    S3Transport(const S3Transport&) = delete;
    S3Transport& operator=(const S3Transport&) = delete;

    // One exchange, no retry. Never throws for what the network or the store does: the answer tells.
    HttpResponse exchange(const HttpRequest& request, const TransferProgress& progress);

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    const OffsiteSettings& settings_;
};

}  // namespace ma
