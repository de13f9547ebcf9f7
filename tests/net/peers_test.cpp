// SPDX-License-Identifier: Apache-2.0
// Socket against peers written with Python's socket module, on loopback:
// binary messages both ways, chosen addresses, IPv6, every byte sent.
#include <zel/socket.h>

#include "net/python_peer.h"
#include "support/log.h"
#include "support/loopback.h"
#include "support/sockets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <thread>

namespace {

using Zel::Socket;
using Zel::String;
using Zel::ULong;
using zeltest::hexOf;
using zeltest::PythonPeer;
using zeltest::socketErrorOf;

using Clock = std::chrono::steady_clock;

const std::string peerScript = ZEL_SOCKET_PEER;

// Bytes of every value, zero bytes at the start, the middle and the end.
std::string binaryMessage(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 256) % 256);
    bytes[size / 2] = '\0';
    return bytes;
}

TEST(SocketPeers, BinaryMessagesBothWaysOverIPv4AndIPv6)
{
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        PythonPeer peer(peerScript, {"echo", host});
        Socket client;
        ASSERT_TRUE(client.connect(host, peer.port()));
        EXPECT_EQ(client.peerAddress(), String(host));
        EXPECT_EQ(client.localAddress(), String(host));

        // Small pieces and one larger than any socket buffer, which the
        // platform takes in several parts.
        const std::string small("\0a\0b\0", 5);
        const std::string large = binaryMessage(3 * 1024 * 1024);
        EXPECT_EQ(client.send(small.data(), ULong(small.size())), 5u);
        std::string back(5, 'x');
        EXPECT_EQ(client.recvAll(back.data(), 5, 2000000), 5u);
        EXPECT_EQ(back, small);

        // A copy sends in a thread of its own while the socket receives.
        std::thread sending([&large, sender = client]() mutable {
            EXPECT_EQ(sender.send(large.data(), ULong(large.size())), large.size());
        });
        std::string received(large.size(), 'x');
        EXPECT_EQ(client.recvAll(received.data(), ULong(received.size()), 10000000), large.size());
        sending.join();
        EXPECT_TRUE(received == large);
        EXPECT_EQ(client.lastSendError(), 0);
        client.close();
    }
}

// A server of the library's on `address`, and a Python client that sends
// `message` and prints what came back.
TEST(SocketPeers, AServerOnTheAddressItChose)
{
    const std::string message = binaryMessage(1000);
    const std::string answer("ok\0done", 7);
    struct Case {
        const char* address;
        const char* client;
        const char* local;
        const char* peer;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"::1", "::1", "::1", "::1"},
        {"", "127.0.0.1", "::", "::ffff:127.0.0.1"},  // every address takes IPv4 clients too
        {"0.0.0.0", "127.0.0.1", "0.0.0.0", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        Socket server;
        ASSERT_TRUE(server.bind(String(c.address), std::uint16_t(0)));
        ASSERT_TRUE(server.listen());
        EXPECT_EQ(server.localAddress(), String(c.local));
        const std::uint16_t port = server.localPort();
        EXPECT_GT(port, 0);
        PythonPeer peer(peerScript, {"send", c.client, std::to_string(port), hexOf(message)});
        Socket accepted = server.accept(5000000);
        EXPECT_EQ(accepted.peerAddress(), String(c.peer));
        EXPECT_EQ(accepted.localPort(), port);

        // The client ends its sending after the message: the exact receive
        // returns what came before the end, and the next receive finds it.
        std::string received(message.size() + 10, 'x');
        received.resize(accepted.recvAll(received.data(), ULong(received.size()), 5000000));
        EXPECT_TRUE(received == message);
        EXPECT_EQ(accepted.send(answer.data(), ULong(answer.size())), answer.size());
        std::string rest("kept");
        EXPECT_EQ(socketErrorOf([&] { accepted.recv(rest, 5000000); }), 0) << "an orderly end";
        EXPECT_EQ(rest, "kept");
        EXPECT_EQ(socketErrorOf([&] { accepted.recv(rest, 0); }), -1) << "closed by the receive that found it";
        EXPECT_EQ(peer.line(), hexOf(answer));
        server.close();
    }
}

TEST(SocketPeers, ReceivingIntoAByteRange)
{
    PythonPeer peer(peerScript, {"echo", "127.0.0.1"});
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port()));
    char bytes[8] = {};
    EXPECT_EQ(client.recv(bytes, 8, 0), 0u) << "nothing there yet";
    EXPECT_EQ(client.recv(bytes, 0, 1000000), 0u) << "no room";

    const char sent[] = {'a', 'b', '\0', 'c', 'd', 'e', 'f', 'g'};
    ASSERT_EQ(client.send(sent, 8), 8u);
    std::string received;
    while (received.size() < 8) {
        const ULong count = client.recv(bytes, 3, 2000000);  // never more than asked for
        ASSERT_GT(count, 0u);
        ASSERT_LE(count, 3u);
        received.append(bytes, count);
    }
    EXPECT_EQ(received, std::string(sent, 8));
    client.close();
}

// A send to a peer that never reads fills both sides' buffers, then waits
// for room that never comes: the limit ends it, and what went is told.
TEST(SocketPeers, ASendToAPeerThatNeverReadsEndsAtItsLimit)
{
    PythonPeer peer(peerScript, {"hold", "127.0.0.1"});
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port()));
    client.sendTimeout(300000);
    EXPECT_EQ(client.sendTimeout(), 300000u);
    const std::string large(64 * 1024 * 1024, 'x');

    const auto start = Clock::now();
    const ULong sent = client.send(large.data(), ULong(large.size()));
    const auto waited = Clock::now() - start;
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, large.size());
    EXPECT_EQ(client.lastSendError(), -20);
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));

    // The same through a flush, which nobody hears but the log.
    zeltest::LogRecorder log;
    client << large.c_str() << Socket::flush;
    EXPECT_EQ(client.lastSendError(), -20);
    const std::vector<zeltest::LogEvent> events = log.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].message.find("flush "), std::string::npos) << events[0].message;
    EXPECT_NE(events[0].message.find("of 67108864 buffered bytes"), std::string::npos) << events[0].message;
    EXPECT_NE(events[0].message.find(": error -20 (the time limit passed)"), std::string::npos) << events[0].message;

    EXPECT_EQ(client.send("more"), 0xFFFFFFFFu) << "no room at all";
    client.close();
}

// A program with a periodic signal: every interrupted or partial send is
// continued, and the peer receives every byte of the flush.
TEST(SocketPeers, AFlushUnderAPeriodicSignalSendsEveryByte)
{
    PythonPeer peer(peerScript, {"count", "127.0.0.1"});
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", peer.port()));

    struct sigaction previous {};
    struct sigaction action {};
    action.sa_handler = [](int) {};  // no SA_RESTART: blocked calls see EINTR
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previous);
    std::atomic<bool> stop{false};
    const pthread_t target = pthread_self();
    std::thread interrupter([&] {
        while (!stop) {
            pthread_kill(target, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::string large(16 * 1024 * 1024, 'z');
    zeltest::LogRecorder log;
    client << large.c_str() << Socket::flush;
    EXPECT_EQ(client.lastSendError(), 0);
    client.close();
    stop = true;
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(peer.line(), std::to_string(large.size()));
    EXPECT_TRUE(log.events().empty());
}

TEST(SocketPeers, PortsAboveTheShortRangeAndHostTextsReadStrictly)
{
    PythonPeer peer(peerScript, {"echo", "127.0.0.1"});
    const std::uint16_t port = peer.port();
    Socket client;
    // The host texts that a loose reading aimed at 255.255.255.255 or at
    // shorthand addresses are no address and no host name.
    for (const char* text : {"127.0.0.1x", "-1", "127.1", "4294967295", "123.example.invalid", ""}) {
        SCOPED_TRACE(text);
        const Zel::Long reason = socketErrorOf([&] { client.connect(text, port); });
        EXPECT_TRUE(reason == 11001 || reason == 11002 || reason == 11004) << reason;
    }
    EXPECT_EQ(socketErrorOf([&] { client.connect("127.0.0.1", 70000); }), 10022);
    EXPECT_EQ(socketErrorOf([&] { client.connect("127.0.0.1", -32769); }), 10022);
    ASSERT_TRUE(client.connect("127.0.0.1", int(port))) << "still open after all of them";
    EXPECT_EQ(client.peerPort(), port);
    client.close();
}

TEST(SocketTimeLimits, AcceptWaitsAtMostItsLimit)
{
    zeltest::Server server;
    const auto start = Clock::now();
    EXPECT_EQ(socketErrorOf([&] { server.socket.accept(200000); }), -20);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_EQ(socketErrorOf([&] { server.socket.accept(0); }), -20) << "only looks";

    Socket client;
    client.connect("127.0.0.1", server.port);
    Socket accepted = server.socket.accept(2000000);
    EXPECT_EQ(accepted.peerPort(), client.localPort());
    accepted.close();
    client.close();
}

// A listener whose backlog is full drops new connection requests, as a
// host behind a firewall that drops them would: the connect ends at its
// limit.
TEST(SocketTimeLimits, ConnectToAListenerWithAFullBacklogEndsAtItsLimit)
{
    zeltest::LoopbackListener server;  // a backlog of 8, never accepting
    std::vector<Socket> queued;
    Zel::Long reason = 0;
    auto waited = Clock::duration::zero();
    // Fill the backlog until a connect waits; each that got through stays queued.
    for (int i = 0; i < 100 && reason == 0; ++i) {
        Socket attempt;
        attempt.connectTimeout(300000);
        const auto start = Clock::now();
        reason = socketErrorOf([&] { attempt.connect("127.0.0.1", server.port()); });
        waited = Clock::now() - start;
        if (reason == 0) queued.push_back(attempt);
        EXPECT_EQ(attempt.connectTimeout(), 300000u);
    }
    EXPECT_EQ(reason, -20) << "after " << queued.size() << " queued connections";
    EXPECT_GE(waited, std::chrono::milliseconds(290));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    for (Socket& socket : queued) socket.close();
}

TEST(SocketState, CopiesShareTheSocketAndItsClose)
{
    zeltest::Server server;
    Socket client;
    client.connect("127.0.0.1", server.port);
    Socket copy(client);
    Socket assigned;
    assigned.close();
    assigned = client;
    copy.close();

    // The number the closed socket had goes to the next file opened; no
    // copy can close that file.
    const int file = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    String data;
    EXPECT_EQ(socketErrorOf([&] { client.recv(data, 0); }), -1);
    EXPECT_EQ(socketErrorOf([&] { assigned.peerPort(); }), -1);
    EXPECT_EQ(client.send("x"), 0xFFFFFFFFu);
    client.close();
    assigned.close();
    EXPECT_NE(::fcntl(file, F_GETFD), -1) << "the file is still open";
    ::close(file);
}

TEST(SocketState, ACloseThroughOneCopyEndsAWaitInAnother)
{
    struct Case {
        const char* wait;
        bool onTheServer;
        std::function<void(Socket&)> action;
    };
    const Case cases[] = {
        {"receive into a String", false, [](Socket& s) { String data; s.recv(data, 5000000); }},
        {"receive without a limit", false, [](Socket& s) { char bytes[4]; s.recv(bytes, 4, Zel::npos); }},
        {"receive with a limit", false, [](Socket& s) { char bytes[4]; s.recvAll(bytes, 4, 5000000); }},
        {"accept", true, [](Socket& s) { s.accept(5000000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wait);
        zeltest::Server server;
        Socket client;
        client.connect("127.0.0.1", server.port);
        Socket accepted = server.socket.accept(2000000);
        Socket waiting = c.onTheServer ? server.socket : client;

        Zel::Long reason = 0;
        const auto start = Clock::now();
        std::thread waiter([&, copy = waiting]() mutable { reason = socketErrorOf([&] { c.action(copy); }); });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        waiting.close();
        waiter.join();
        EXPECT_EQ(reason, -1);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));
        client.close();
        accepted.close();
    }
}

TEST(SocketState, ReceiveOnAListeningSocketFailsAndLeavesItListening)
{
    zeltest::Server server;
    String data;
    char bytes[4];
    EXPECT_EQ(socketErrorOf([&] { server.socket.recv(data, 0); }), 10022);
    EXPECT_EQ(socketErrorOf([&] { server.socket.recv(bytes, 4, 0); }), 10022);
    Socket client;
    client.connect("127.0.0.1", server.port);
    Socket accepted = server.socket.accept(2000000);
    accepted.close();
    client.close();
}

TEST(SocketOptions, KeepAliveAndNoDelay)
{
    PythonPeer peer(peerScript, {"echo", "::1"});
    Socket client;
    client.keepAlive(true);
    client.noDelay(true);  // kept for the IPv6 socket that the connect makes
    ASSERT_TRUE(client.connect("::1", peer.port()));
    client.noDelay(false);
    ASSERT_EQ(client.send("ping"), 4u);
    char back[4];
    EXPECT_EQ(client.recvAll(back, 4, 2000000), 4u);
    client.close();
    EXPECT_EQ(socketErrorOf([&] { client.noDelay(true); }), -1);

    Socket local(Socket::local);
    EXPECT_NE(socketErrorOf([&] { local.noDelay(true); }), 0);
    local.close();
}

// A name with an IPv6 and an IPv4 address, the IPv6 one first: the test
// runs itself again in a mount namespace of its own whose /etc/hosts says
// so (which needs the right to make one; without it the test is skipped).
TEST(SocketConnect, TriesEveryAddressOfANameInTurn)
{
    if (std::getenv("ZEL_TEST_DUAL_HOSTS") == nullptr) {
        char folder[] = "/tmp/zeltest-hosts.XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        const std::string hosts = std::string(folder) + "/hosts";
        std::FILE* out = std::fopen(hosts.c_str(), "w");
        std::fputs("::1 dual.test\n127.0.0.1 dual.test\n", out);
        std::fclose(out);
        const std::string inNamespace = "unshare -m sh -c 'mount --bind " + hosts + " /etc/hosts";
        const bool allowed = std::system((inNamespace + "' 2>/dev/null").c_str()) == 0;
        const std::string rerun = "ZEL_TEST_DUAL_HOSTS=1 " + inNamespace + " && exec /proc/" +
                                  std::to_string(::getpid()) +
                                  "/exe --gtest_filter=SocketConnect.TriesEveryAddressOfANameInTurn' > /dev/null";
        const int status = allowed ? std::system(rerun.c_str()) : -1;
        std::remove(hosts.c_str());
        ::rmdir(folder);
        if (!allowed) GTEST_SKIP() << "no right to make a mount namespace";
        EXPECT_EQ(status, 0) << "the run in the namespace failed";
        return;
    }
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        Socket server;
        server.bind(address, std::uint16_t(0));
        server.listen();
        Socket client;
        client.connectTimeout(2000000);
        ASSERT_TRUE(client.connect("dual.test", server.localPort()));
        EXPECT_EQ(client.peerAddress(), String(address));
        server.accept(1000000).close();
        client.close();
        server.close();
    }
}

}  // namespace
