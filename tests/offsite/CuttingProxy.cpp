/*
 * A TCP relay on 127.0.0.1. One thread accepts connections, and each connection gets its own
 * thread, all of them joined in the destructor. Each connection thread opens its own upstream
 * connection and copies data both ways, counting the bytes sent towards upstream. The public
 * atomics are read again for every chunk, so a test can change them while transfers run. Setting
 * stopping_ ends every loop within about one 50 ms poll.
 */
#include "CuttingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace ma::test {

namespace {

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes with a reset, as a dropped line looks to the ends.
void reset(int fd) {
    // A linger time of zero makes close send a reset instead of an orderly shutdown.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// Loops because send may take only part of the data. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE.
bool sendAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, std::size_t(size), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

// The zeroed port asks the kernel for a free one, which getsockname then reads back.
CuttingProxy::CuttingProxy(int upstreamPort) : upstreamPort_(upstreamPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("proxy: cannot listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The acceptor is joined first so no new connection thread can be added while the others are
// joined.
CuttingProxy::~CuttingProxy() {
    stopping_ = true;
    acceptor_.join();
    ::close(listener_);
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::thread& t : connections_) {
        t.join();
    }
}

void CuttingProxy::acceptLoop() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        // A timeout or error just checks stopping_ again.
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back([this, client] { serve(client); });
    }
}

void CuttingProxy::serve(int client) {
    // If upstream cannot be reached, the client gets a reset at once.
    const int upstream = connectTo(upstreamPort_);
    if (upstream < 0) {
        reset(client);
        return;
    }
    std::int64_t carried = 0;
    char buffer[16384];
    bool open = true;
    while (open && !stopping_) {
        pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        if (::poll(p, 2, 50) <= 0) {
            continue;
        }
        if (p[0].revents != 0) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            // cutAfter is read once so the check and the partial send use the same limit.
            const std::int64_t limit = cutAfter;
            // Example: limit 3145728, carried 3140000, n 16384 gives 3156384 > limit, so 5728
            // bytes go through and both ends are reset. A cutsLeft of -1 never runs down, and 0
            // stops all cuts.
            if (limit > 0 && carried + n > limit && cutsLeft != 0) {
                sendAll(upstream, buffer, ssize_t(std::max<std::int64_t>(0, limit - carried)));
                if (cutsLeft > 0) {
                    --cutsLeft;
                }
                ++cuts;
                reset(client);
                reset(upstream);
                return;
            }
            open = sendAll(upstream, buffer, n);
            carried += n;
            forwarded += n;
            // Example: 16384 bytes at 4000 bytes per ms sleeps 16384/4000+1 = 5 ms.
            if (const int pace = bytesPerMs; pace > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(n / pace + 1));
            }
        }
        if (open && p[1].revents != 0) {
            const ssize_t n = ::recv(upstream, buffer, sizeof buffer, 0);
            // End of stream or an error on either side closes both sockets normally, without the
            // reset that a cut uses.
            if (n <= 0) {
                break;
            }
            open = sendAll(client, buffer, n);
        }
    }
    ::close(client);
    ::close(upstream);
}

}  // namespace ma::test
