/*
 * Performs one S3 exchange per call on a single libcurl easy handle that each S3Transport creates
 * once and keeps, so its open connection serves the next request. exchange builds the URL and
 * header list, points libcurl's callbacks at an Exchange record on its own stack, and lets libcurl
 * sign and send; readBody feeds a PUT body, readHeader and writeBody fill the HttpResponse, and
 * onProgress reports progress and may abort. A libcurl failure becomes transportError and
 * transportText, marked transient for the codes a retry may get past.
 */
#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "offsite/S3Transport.h"

namespace ma {

namespace {

// libcurl's global state, set up once for the process before the first handle.
void initialiseCurl() {
    // call_once gives every transport one shared curl_global_init, which has to run before the
    // constructor's curl_easy_init.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of the request in flight, reached by each callback through libcurl's user pointer;
// callbacks run only inside curl_easy_perform, while it lives. sent counts body bytes already
// handed over.
struct Exchange {
    const HttpRequest* request = nullptr;
    const TransferProgress* progress = nullptr;
    HttpResponse* response = nullptr;
    qsizetype sent = 0;
    bool sinkFailed = false;
};

// Copies the next piece of the body from where the last call stopped, at most what libcurl's
// buffer holds: with a 4096-byte buffer a 10000-byte body goes as 4096, 4096 and 1808, and the 0
// that follows ends the upload. A retry gets a fresh Exchange and starts at byte 0.
std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const QByteArray& body = x->request->body;
    const std::size_t n = std::min<std::size_t>(size * count, std::size_t(body.size() - x->sent));
    std::memcpy(buffer, body.constData() + x->sent, n);
    x->sent += qsizetype(n);
    return n;
}

// Only the last response's headers count: a "100 Continue" before it starts them anew.
std::size_t readHeader(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const QByteArray line = QByteArray(buffer, qsizetype(size * count)).trimmed();
    if (line.startsWith("HTTP/")) {
        x->response->headers.clear();
        const QList<QByteArray> parts = line.simplified().split(' ');
        // The second word is the status: "HTTP/1.1 100 Continue" gives 100, "HTTP/2 200" gives
        // 200. It is set here, before any body arrives, because writeBody decides by it.
        x->response->status = parts.size() > 1 ? parts[1].toLong() : 0;
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        x->response->headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return size * count;
}

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    // A download's data go to its sink only when the store answered with success; an error's XML is kept.
    if (x->request->sink && x->response->status >= 200 && x->response->status < 300) {
        // A sink that refuses the data stops the transfer: returning 0 instead of n makes libcurl
        // fail with a write error, and sinkFailed lets exchange give its own text for it.
        if (!x->request->sink(data, n)) {
            x->sinkFailed = true;
            return 0;
        }
        return n;
    }
    x->response->body.append(data, qsizetype(n));
    return n;
}

// libcurl passes running totals (download total, downloaded, upload total, uploaded); only the two
// current counts reach the caller, and an unset progress lets the transfer run.
int onProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* x = static_cast<Exchange*>(user);
    // A false from progress becomes 1, which libcurl reports as CURLE_ABORTED_BY_CALLBACK; that
    // code is not in exchange's transient list.
    if (*x->progress && !(*x->progress)(std::int64_t(sent), std::int64_t(received))) {
        return 1;  // stops the transfer
    }
    return 0;
}

}  // namespace

// Owns the easy handle; reusing this one handle for every request is what keeps libcurl's
// connection open between them.
struct S3Transport::Connection {
    CURL* handle = nullptr;
    ~Connection() {
        if (handle != nullptr) {
            curl_easy_cleanup(handle);
        }
    }
};

S3Transport::S3Transport(const OffsiteSettings& settings)
    : connection_(std::make_unique<Connection>()), settings_(settings) {
    initialiseCurl();
    // curl_easy_init can return null; exchange then answers every request with CURLE_FAILED_INIT
    // instead of using the handle.
    connection_->handle = curl_easy_init();
}

S3Transport::~S3Transport() = default;

HttpResponse S3Transport::exchange(const HttpRequest& request, const TransferProgress& progress) {
    HttpResponse response;
    CURL* h = connection_->handle;
    if (h == nullptr) {
        response.transportError = CURLE_FAILED_INIT;
        response.transportText = QStringLiteral("libcurl se ni zagnal");
        return response;
    }
    // Called on every exchange, the first included, so a retried download's sink starts over
    // before its bytes come again.
    if (request.restart) {
        request.restart();
    }
    // The options of the previous request go; the open connection stays for this one.
    curl_easy_reset(h);

    // Path style: <endpoint>/<bucket>/<key>, both written as they are signed.
    QByteArray url = settings_.endpoint.toUtf8() + '/' + uriEncode(settings_.bucket, false);
    if (!request.key.isEmpty()) {
        url += '/' + uriEncode(request.key, true);
    }
    const QByteArray query = canonicalQuery(request.query);
    if (!query.isEmpty()) {
        url += '?' + query;
    }
    const QByteArray sigv4 = "aws:amz:" + settings_.region.toUtf8() + ":s3";
    const QByteArray user = settings_.accessKey.toUtf8();
    QByteArray secret = settings_.secret.toUtf8();

    curl_slist* headers = nullptr;
    QList<QByteArray> lines = request.headers;
    // libcurl signs the payload's hash that this header gives (it adds none itself).
    static const QByteArray nothingHashed =
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    lines.append("x-amz-content-sha256: " +
                 (request.payloadSha256Hex.isEmpty() ? nothingHashed : request.payloadSha256Hex));
    if (!request.body.isEmpty()) {
        lines.append("Content-MD5: " + request.payloadMd5.toBase64());
    }
    for (const QByteArray& line : lines) {
        headers = curl_slist_append(headers, line.constData());
    }

    Exchange x{&request, &progress, &response};
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Twenty seconds to connect; a slower connect, like a minute-long stall, ends as
    // CURLE_OPERATION_TIMEDOUT, which is marked transient.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 20L);
    // A transfer that stalls (a line that dropped without a word) counts as failed after a minute.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_AWS_SIGV4, sigv4.constData());
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, secret.constData());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
    // GET needs no option, as curl_easy_reset left it the default; HEAD asks for no body, PUT
    // reads through readBody, POST hands libcurl the whole body, and any other method is sent by
    // name.
    if (request.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (request.method == "PUT") {
        curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(h, CURLOPT_READDATA, &x);
        curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.body.size()));
    } else if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.constData());
    }

    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode code = curl_easy_perform(h);
    // The writable copy of the secret is wiped and the password option emptied as soon as the
    // request is done, whatever its outcome.
    secret.fill('\0');
    curl_easy_setopt(h, CURLOPT_PASSWORD, "");
    // The handle forgets the header list before the list is freed, so it keeps no pointer to freed
    // memory.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        response.transportError = int(code);
        response.transportText = QString::fromUtf8(errorText[0] != 0 ? errorText : curl_easy_strerror(code));
        // These codes mean the connection failed, stalled or was cut, which a retry may get past;
        // any other code, an abort by progress or a failed sink among them, leaves transient
        // false.
        switch (code) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_CONNECT:
            case CURLE_PARTIAL_FILE:
            case CURLE_OPERATION_TIMEDOUT:
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_GOT_NOTHING:
            case CURLE_SEND_ERROR:
            case CURLE_RECV_ERROR:
            case CURLE_HTTP2:
            case CURLE_HTTP2_STREAM:
                response.transient = true;
                break;
            default:
                break;
        }
        if (x.sinkFailed) {
            response.transportText = QStringLiteral("zapis prenesenih podatkov ni uspel");
        }
        return response;
    }
    // A finished exchange is not yet a success: status may be 4xx or 5xx, and the caller judges it
    // with the headers and body kept.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    return response;
}

}  // namespace ma
