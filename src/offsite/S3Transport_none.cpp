// The transport of a build made without libcurl: the store cannot be reached from it, and every request
// says why.
#include "offsite/S3Transport.h"

namespace ma {

struct S3Transport::Connection {};

S3Transport::S3Transport(const OffsiteSettings& settings) : settings_(settings) {}

S3Transport::~S3Transport() = default;

HttpResponse S3Transport::exchange(const HttpRequest&, const TransferProgress&) {
    HttpResponse response;
    response.transportError = -1;
    response.transportText = QStringLiteral("ta različica programa ne zna kopirati v oblak");
    return response;
}

}  // namespace ma
