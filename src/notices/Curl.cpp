/*
 * Wraps one libcurl easy handle that carries the options every transfer shares. Callers add their
 * own options through handle(), run perform(), and read detail() for a failure's text.
 */
#include "notices/Curl.h"

#include <mutex>

namespace ma {

namespace {

size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

}  // namespace

CurlTransfer::CurlTransfer(const QByteArray& url, const char* protocols, const NetworkHooks& hooks,
                           long timeoutSeconds) {
    static std::once_flag initialised;
    // libcurl's global setup runs once per process, even when transfers start on several threads.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_ = curl_easy_init();
    if (curl_ == nullptr) {
        return;
    }
    curl_easy_setopt(curl_, CURLOPT_URL, url.constData());
    // The URL comes from the settings: it may name these protocols and no others, and never be redirected.
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    // NOSIGNAL keeps libcurl from using signals for its timeouts; the same timeout bounds both the
    // connection and the whole transfer.
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, discard);
    // The server's certificate and name are always checked (libcurl's defaults, stated here).
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!hooks.caFile.isEmpty()) {
        // libcurl copies string options, so the temporary byte array may end after this call.
        curl_easy_setopt(curl_, CURLOPT_CAINFO, hooks.caFile.toLocal8Bit().constData());
    }
}

CurlTransfer::~CurlTransfer() {
    if (curl_ != nullptr) {
        curl_easy_cleanup(curl_);
    }
}

CURLcode CurlTransfer::perform() {
    // The buffer is cleared first, so detail() never shows the text of an earlier failure.
    error_[0] = '\0';
    return curl_ != nullptr ? curl_easy_perform(curl_) : CURLE_FAILED_INIT;
}

QString CurlTransfer::detail(CURLcode code) const {
    const QString text = QString::fromLocal8Bit(error_).trimmed();
    return text.isEmpty() ? QString::fromLatin1(curl_easy_strerror(code)) : text;
}

}  // namespace ma
