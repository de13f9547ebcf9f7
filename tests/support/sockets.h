// SPDX-License-Identifier: Apache-2.0
// Helpers for tests of Socket with real peers on 127.0.0.1.
#ifndef ZEL_TESTS_SUPPORT_SOCKETS_H
#define ZEL_TESTS_SUPPORT_SOCKETS_H

#include <zel/socket.h>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace zeltest {

/// The reason of the SocketException that `action` throws, or 0 when it
/// throws none.
template <typename Action>
Zel::Long socketErrorOf(Action action)
{
    try {
        action();
    } catch (const Zel::Exception& e) {
        EXPECT_STREQ(e.name(), "SocketException");
        return e.reason();
    }
    return 0;
}

/// A listening `Socket` on a free port, found by trying random ports.
inline Zel::Socket listenOnFreePort(short& port)
{
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 50; ++attempt) {
        const auto candidate = static_cast<short>(20000 + random() % 40000);
        Zel::Socket trying;
        if (socketErrorOf([&] { trying.bind(candidate); }) != 0) continue;  // the failed bind closed it
        trying.listen();
        port = candidate;
        return trying;
    }
    throw std::runtime_error("no free port");
}

/// A listening socket that is closed when the test ends.
struct Server {
    short port = 0;
    Zel::Socket socket = listenOnFreePort(port);

    Server() = default;
    ~Server() { socket.close(); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
};

}  // namespace zeltest

#endif  // ZEL_TESTS_SUPPORT_SOCKETS_H
