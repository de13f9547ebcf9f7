// SPDX-License-Identifier: Apache-2.0
// A database server that hangs: a loopback TCP listener whose connections
// complete but are never answered (the kernel accepts them into the queue;
// nobody reads), and an ODBC data source that points the PostgreSQL driver
// at it. Closing the listener resets the connections still in its queue.
#ifndef ZEL_TESTS_DB_SILENT_SERVER_H
#define ZEL_TESTS_DB_SILENT_SERVER_H

#include "support/odbc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace zeltest {

class SilentServer {
public:
    SilentServer()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener == -1 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        const std::string port = std::to_string(ntohs(address.sin_port));
        name = "zeltest_silent_" + port;
        // The driver manager reads odbc.ini at every connect.
        std::ofstream(sources().directory() / "odbc.ini", std::ios::app)
            << "[" << name << "]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" << port
            << "\nDatabase=postgres\nCommLog=0\nDebug=0\n";
    }
    ~SilentServer() { stop(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    /// The data source name of this server.
    const char* source() const { return name.c_str(); }

    /// True once a client's connection waits in the queue (within
    /// `milliseconds`).
    bool hasCaller(int milliseconds = 5000)
    {
        pollfd entry{listener, POLLIN, 0};
        return ::poll(&entry, 1, milliseconds) == 1;
    }

    /// Closes the listener: the clients waiting on it see their connection
    /// reset.
    void stop()
    {
        if (listener != -1) ::close(listener);
        listener = -1;
    }

private:
    int listener = -1;
    std::string name;
};

}  // namespace zeltest

#endif  // ZEL_TESTS_DB_SILENT_SERVER_H
