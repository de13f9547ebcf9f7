// SPDX-License-Identifier: Apache-2.0
#include <zel/socket.h>

#include "support/sockets.h"
#include "support/strings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace {

using Zel::Long;
using Zel::Socket;
using Zel::String;
using zeltest::socketErrorOf;
using zeltest::textOf;

using Clock = std::chrono::steady_clock;

// A connected pair: a client socket and the server's accepted socket.
struct Connection : ::testing::Test {
    // Members are initialised in order, so server and client exist before accepted's initialiser,
    // connectAndAccept, uses both of them.
    zeltest::Server server;
    Socket client;
    Socket accepted = connectAndAccept();

    Socket connectAndAccept()
    {
        // The connect runs in its own thread because accept blocks until a connection arrives.
        // Joining after accept makes sure the client's connect has returned before the test uses
        // client.
        std::thread connecting([this] { client.connect("127.0.0.1", server.port); });
        Socket socket = server.socket.accept();
        connecting.join();
        return socket;
    }
    void TearDown() override
    {
        // Tests may already have closed the client. Closing twice is allowed, as
        // ClosedSocketAndBadCalls shows.
        client.close();
        accepted.close();
    }
};

TEST_F(Connection, BothWays)
{
    // "hello " and the number 42 make "hello 42", eight bytes, sent together by the flush.
    client << "hello " << Long(42) << Socket::flush;
    String received;
    EXPECT_EQ(accepted.recv(received, 2000000), 8u);
    EXPECT_EQ(textOf(received), "hello 42");

    accepted << "back" << Socket::flush;
    String answer("old", 10);
    // Zel::npos as the limit waits with no time limit, the same form the peers tests call a
    // receive without a limit.
    EXPECT_EQ(client.recv(answer, Zel::npos), 4u);
    EXPECT_EQ(textOf(answer), "back");
    EXPECT_EQ(answer.fixedLength(), 0u) << "the text is assigned";
}

TEST_F(Connection, PollingAndTimeLimits)
{
    String data("unchanged");
    // Limits are in microseconds: 0 only checks, and 300000 waits about 300 ms. The bounds of 290
    // ms and 3000 ms allow for timer slack.
    const auto start = Clock::now();
    EXPECT_EQ(accepted.recv(data, 0), 0u);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100)) << "0 only looks";

    const auto waitStart = Clock::now();
    EXPECT_EQ(accepted.recv(data, 300000), 0u);
    const auto waited = Clock::now() - waitStart;
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_EQ(textOf(data), "unchanged");

    // After two empty receives the connection still carries data: "still open" is ten bytes.
    client << "still open" << Socket::flush;
    EXPECT_EQ(accepted.recv(data, 2000000), 10u);
}

TEST(SocketServer, ZeroBytesEndTheText)
{
    // A raw client, since a String cannot hold a zero byte to send.
    zeltest::Server server;
    const int raw = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // INADDR_LOOPBACK is converted to network byte order with htonl, and the port with htons, as
    // the sockaddr_in fields require.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(server.port));
    ASSERT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    Socket accepted = server.socket.accept();
    const char bytes[] = {'a', 'b', '\0', 'c', 'd'};
    ASSERT_EQ(::send(raw, bytes, sizeof bytes, 0), 5);

    String data;
    Zel::ULong received = 0;
    // This retries, up to 100 tries 5 ms apart, until a single receive reports all five bytes at
    // once.
    for (int i = 0; i < 100 && received < 5; ++i) {
        received = accepted.recv(data, 2000000);
        if (received < 5) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(received, 5u);
    // The count includes the bytes after the zero byte, but the String's text ends at it, so it
    // reads only "ab".
    EXPECT_EQ(textOf(data), "ab");
    ::close(raw);
    accepted.close();
}

TEST_F(Connection, PeerCloseClosesAndThrows)
{
    client.close();
    String data("kept");
    EXPECT_EQ(socketErrorOf([&] { accepted.recv(data, 2000000); }), 0) << "an orderly close has no error";
    EXPECT_EQ(textOf(data), "kept");
    // Throughout these tests, -1 is what a call on an already closed socket throws.
    EXPECT_EQ(socketErrorOf([&] { accepted.recv(data, 0); }), -1) << "closed by the failed receive";
}

TEST(SocketServer, ClosedSocketAndBadCalls)
{
    Socket socket;
    socket.close();
    // A second close on a closed socket is allowed. After it, recv throws -1, while send returns
    // 0xFFFFFFFF instead of throwing.
    socket.close();
    String data;
    EXPECT_EQ(socketErrorOf([&] { socket.recv(data, 0); }), -1);
    EXPECT_EQ(socket.send("x"), 0xFFFFFFFFu);
    EXPECT_EQ(socketErrorOf([&] { socket.listen(); }), 10009) << "EBADF";

    Socket notListening;
    EXPECT_EQ(socketErrorOf([&] { notListening.accept(); }), 10022) << "EINVAL, and the socket stays open";
    // The failed accept did not close the socket, so a second accept gets 10022 again rather than
    // -1.
    EXPECT_EQ(socketErrorOf([&] { notListening.accept(); }), 10022);
    notListening.close();

    EXPECT_TRUE(socket.bind(String("name")));
    EXPECT_TRUE(socket.connect(String("name")));
}

TEST(SocketServer, PortInUse)
{
    zeltest::Server server;
    Socket second;
    // The Server still holds its port, so binding the same port fails and throws 10048, which
    // resolveSocketError names.
    EXPECT_EQ(socketErrorOf([&] { second.bind(server.port); }), 10048);
    EXPECT_STREQ(Socket::resolveSocketError(10048), "EADDRINUSE");
    String data;
    EXPECT_EQ(socketErrorOf([&] { second.recv(data, 0); }), -1) << "a failed bind closes the socket";
}

TEST(SocketServer, ARestartBindsWhileItsLastConnectionsWaitInTimeWait)
{
    short port = 0;
    // listenOnFreePort writes the chosen port into port before the test reuses that number for the
    // restart.
    Socket first = zeltest::listenOnFreePort(port);
    Socket client;
    std::thread connecting([&] { client.connect("127.0.0.1", port); });
    Socket accepted = first.accept();
    connecting.join();
    // The server closes first, so its side of the connection, on `port`,
    // ends in TIME_WAIT.
    accepted.close();
    String data;
    // The client's receive sees the orderly end, which confirms the server side closed first,
    // before the listener itself closes.
    EXPECT_EQ(socketErrorOf([&] { client.recv(data, 2000000); }), 0);
    first.close();

    Socket restarted;
    // The bind succeeds even though the old connection on this port is still in TIME_WAIT. The
    // rival's bind then shows that only a live listener blocks the port.
    EXPECT_EQ(socketErrorOf([&] { restarted.bind(port); }), 0);
    EXPECT_TRUE(restarted.listen());
    Socket rival;
    EXPECT_EQ(socketErrorOf([&] { rival.bind(port); }), 10048) << "a live listener keeps its port";
    restarted.close();
}

// Local-domain sockets on files in a folder of the test's own.
class LocalSockets : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so pattern holds the new folder's name. Each test
        // gets a fresh folder, and TearDown removes it along with every socket file in it.
        char pattern[] = "/tmp/zeltest-local.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    String path(const char* name) const { return (folder / name).c_str(); }
    // A path in the folder of exactly `length` bytes.
    String nameOfLength(std::size_t length) const
    {
        // folder / "" ends in a separator. With a 25-byte folder such as
        // /tmp/zeltest-local.abc123, start is 26 bytes, so a length of 107 adds 81 'n' characters.
        // The length must be at least start.size(), since the subtraction is unsigned.
        const std::string start = (folder / "").string();
        return path(std::string(length - start.size(), 'n').c_str());
    }

    std::filesystem::path folder;
};

TEST_F(LocalSockets, ListenAcceptSendAndReceiveAsOverTcp)
{
    Socket longest(Socket::local);
    EXPECT_TRUE(longest.bind(nameOfLength(107))) << "the longest name the address holds";
    // For a local socket, localAddress returns the bound path itself, here all 107 bytes.
    EXPECT_EQ(longest.localAddress(), nameOfLength(107));
    longest.close();

    Socket server(Socket::local);
    EXPECT_TRUE(server.bind(path("server")));
    // Binding creates a socket file at the path, which is what is_socket checks.
    EXPECT_TRUE(std::filesystem::is_socket(folder / "server"));
    EXPECT_TRUE(server.listen());
    Socket client(Socket::local);
    EXPECT_TRUE(client.connect(path("server")));
    Socket accepted = server.accept();

    client << "hello " << Long(7) << Socket::flush;
    String data;
    EXPECT_EQ(accepted.recv(data, 2000000), 7u);
    EXPECT_EQ(textOf(data), "hello 7");
    EXPECT_EQ(accepted.send("back"), 4u);
    EXPECT_EQ(client.recv(data, 2000000), 4u);
    EXPECT_EQ(textOf(data), "back");

    client.close();
    // The same orderly-close sequence as over TCP: the first receive throws 0 and closes the
    // socket, and the next one throws -1.
    EXPECT_EQ(socketErrorOf([&] { accepted.recv(data, 2000000); }), 0) << "an orderly close";
    EXPECT_EQ(socketErrorOf([&] { accepted.recv(data, 0); }), -1);
    server.close();
}

TEST_F(LocalSockets, FailuresCloseTheSocketAndThrowTheErrorCode)
{
    Socket bound(Socket::local);
    // bound keeps the file "taken" in place. That is why binding to it gives 10048, and because
    // bound never listens, connecting to it gives 10061.
    bound.bind(path("taken"));  // bound, never listening
    const std::string tooLong(200, 'x');
    struct Case {
        const char* name;
        std::function<void(Socket&)> action;
        Long reason;
    };
    const Case cases[] = {
        {"bind to an existing file", [&](Socket& s) { s.bind(path("taken")); }, 10048},
        {"bind to an empty name", [](Socket& s) { s.bind(String("")); }, 10022},
        {"bind to a null name", [](Socket& s) { s.bind(String()); }, 10022},
        {"bind to a name too long", [&](Socket& s) { s.bind(path(tooLong.c_str())); }, 10063},
        {"bind to a name of 108 bytes, one more than the address holds",
         [&](Socket& s) { s.bind(nameOfLength(108)); }, 10063},
        {"connect to a missing file", [&](Socket& s) { s.connect(path("missing")); }, ENOENT},
        {"connect to a socket that does not listen", [&](Socket& s) { s.connect(path("taken")); }, 10061},
        {"connect to an empty name", [](Socket& s) { s.connect(String("")); }, 10022},
    };
    // Each case uses a fresh socket. The receive afterwards throws -1, showing that each of these
    // failures closed the socket. The missing-file case expects the plain ENOENT value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Socket socket(Socket::local);
        EXPECT_EQ(socketErrorOf([&] { c.action(socket); }), c.reason);
        String data;
        EXPECT_EQ(socketErrorOf([&] { socket.recv(data, 0); }), -1) << "closed";
    }
    bound.close();
}

TEST(SocketServer, LocalDomainCannotBindAPort)
{
    Socket local(Socket::local);
    EXPECT_EQ(socketErrorOf([&] { local.bind(8080); }), -19);
    // Binding a port on a local socket throws -19 without closing it, so the second try throws -19
    // again.
    EXPECT_EQ(socketErrorOf([&] { local.bind(8080); }), -19) << "still open: not -1";
    local.close();
}

TEST(SocketServer, ListenFailureClosesTheSocket)
{
    zeltest::Server server;
    Socket client;
    // accept blocks, so it runs in a thread while the connect happens, and the accepted side is
    // closed at once.
    std::thread accepting([&] { server.socket.accept().close(); });
    client.connect("127.0.0.1", server.port);
    accepting.join();
    // A connected socket cannot listen. The failure closes it, so send then returns 0xFFFFFFFF, as
    // on any closed socket.
    EXPECT_EQ(socketErrorOf([&] { client.listen(); }), 10022);
    EXPECT_EQ(client.send("x"), 0xFFFFFFFFu);
}

// A raw TCP socket connected to 127.0.0.1:`port`.
int rawClient(short port)
{
    const int raw = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // EXPECT_EQ records a failed connect without leaving the function, so the descriptor is
    // returned either way.
    EXPECT_EQ(::connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return raw;
}

// Everything `socket` receives until `expected` is complete, or what came
// within five seconds.
std::string receiveUntil(Socket& socket, const std::string& expected)
{
    std::string received;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // Empty receives just loop again, so only the five-second deadline bounds the wait when data
    // stops coming.
    while (received.size() < expected.size() && Clock::now() < deadline) {
        String data;
        if (socket.recv(data, 200000) != 0) received += textOf(data);
    }
    return received;
}

// A raw TCP listener on 127.0.0.1 and its port.
int rawListener(short& port)
{
    const int raw = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // address.sin_port is still 0, so bind picks a free port, which getsockname then reads back.
    EXPECT_EQ(::bind(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(raw, 4), 0);
    ::getsockname(raw, reinterpret_cast<sockaddr*>(&address), &size);
    port = static_cast<short>(ntohs(address.sin_port));
    return raw;
}

TEST(SocketServer, AnUrgentByteArrivesInLineAndWedgesNothing)
{
    // A socket that accepted its raw peer, and one that connected to it.
    zeltest::Server server;
    // One socket comes from the library's accept and the other from its connect, so both paths
    // face the urgent byte.
    const int peerOfAccepted = rawClient(server.port);
    Socket accepted = server.socket.accept();

    short port = 0;
    const int rawServer = rawListener(port);
    Socket connected;
    connected.connect("127.0.0.1", port);
    const int peerOfConnected = ::accept(rawServer, nullptr, nullptr);

    for (auto [receiver, peer] : {std::pair{&accepted, peerOfAccepted}, std::pair{&connected, peerOfConnected}}) {
        SCOPED_TRACE(receiver == &accepted ? "accepted" : "connected");
        ASSERT_EQ(::send(peer, "first", 5, 0), 5);
        // The "!" goes out as urgent (MSG_OOB) data between two ordinary sends. Reading
        // "first!second" shows it arrives in line, in its place.
        ASSERT_EQ(::send(peer, "!", 1, MSG_OOB), 1);
        ASSERT_EQ(::send(peer, "second", 6, 0), 6);
        EXPECT_EQ(receiveUntil(*receiver, "first!second"), "first!second");
        String data;
        // A receive with a limit of 0 finds nothing and returns 0. The later "third" shows the
        // socket still delivers data.
        EXPECT_EQ(receiver->recv(data, 0), 0u) << "nothing left, and no exceptional condition";
        ASSERT_EQ(::send(peer, "third", 5, 0), 5);
        EXPECT_EQ(receiveUntil(*receiver, "third"), "third");
    }
    for (int raw : {peerOfAccepted, peerOfConnected, rawServer}) ::close(raw);
    accepted.close();
    connected.close();
}

// Signals that interrupt a wait do not end it.
class Interrupted : public ::testing::Test {
protected:
    // The handler does nothing. Its only effect is that blocked calls are interrupted.
    static void ignore(int) {}

    void SetUp() override
    {
        struct sigaction action {};
        action.sa_handler = ignore;  // no SA_RESTART: every blocked call sees EINTR
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &previous);
    }
    void TearDown() override
    {
        // stop is set before the join so the interrupter's loop ends. The joinable check covers
        // tests that never call keepInterrupting.
        stop = true;
        if (interrupter.joinable()) interrupter.join();
        sigaction(SIGUSR1, &previous, nullptr);
    }

    // Sends SIGUSR1 to this thread every 20 ms until the test ends.
    void keepInterrupting()
    {
        // pthread_self is read on the test thread. Inside the new thread it would name that thread
        // instead.
        const pthread_t target = pthread_self();
        interrupter = std::thread([this, target] {
            while (!stop) {
                pthread_kill(target, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }

    struct sigaction previous {};
    // The flag is atomic because TearDown writes it while the interrupter thread reads it.
    std::atomic<bool> stop{false};
    std::thread interrupter;
};

TEST_F(Interrupted, ReceiveKeepsItsTimeLimit)
{
    zeltest::Server server;
    Socket client;
    std::thread connecting([&] { client.connect("127.0.0.1", server.port); });
    Socket accepted = server.socket.accept();
    connecting.join();

    keepInterrupting();
    String data;
    const auto start = Clock::now();
    // At one signal every 20 ms, about 20 interruptions hit this 400 ms wait. Each one has to
    // resume with the time left: restarting the full 400 ms each time would break the 3000 ms
    // bound.
    EXPECT_EQ(accepted.recv(data, 400000), 0u);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(390));
    EXPECT_LT(waited, std::chrono::milliseconds(3000)) << "the time already waited counts";
    client.close();
    accepted.close();
}

TEST_F(Interrupted, AcceptGoesOn)
{
    zeltest::Server server;
    keepInterrupting();
    Socket client;
    std::thread connecting([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        client.connect("127.0.0.1", server.port);
    });
    // This accept, with no limit given, is interrupted about ten times during the 200 ms before
    // the connect. It has to keep waiting, and the seven bytes of "through" then confirm the
    // connection works.
    Socket accepted = server.socket.accept();
    connecting.join();
    client << "through" << Socket::flush;
    String data;
    EXPECT_EQ(accepted.recv(data, 2000000), 7u);
    client.close();
    accepted.close();
}

}  // namespace
