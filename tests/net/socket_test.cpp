// SPDX-License-Identifier: Apache-2.0
#include <zel/socket.h>

#include "support/log.h"
#include "support/loopback.h"
#include "support/sockets.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Zel::Long;
using Zel::Socket;
using Zel::String;
using zeltest::socketErrorOf;


// Each test starts with a Socket connected to a loopback listener that has already accepted its
// side, so listener.receive sees whatever the socket flushes.
struct ConnectedSocket : ::testing::Test {
    zeltest::LoopbackListener listener;
    Socket socket;

    void SetUp() override
    {
        // An ASSERT failure here ends SetUp early, so listener.accept is not reached and the test
        // body is skipped.
        ASSERT_TRUE(socket.connect("127.0.0.1", listener.port()));
        listener.accept();
    }
    // Several tests close the socket themselves, and a second close does nothing, so closing again
    // here is allowed.
    void TearDown() override { socket.close(); }
};

TEST_F(ConnectedSocket, FlushSendsTheBufferInOneGo)
{
    socket << "a" << Long(12) << Socket::flush;
    EXPECT_EQ(listener.receive(), "a12");

    // Each integer type is written as decimal text. The test expects Zel::npos to appear as
    // 4294967295, and the empty String after "s" adds nothing.
    socket << static_cast<short>(-5) << "|" << static_cast<unsigned short>(65535) << "|" << Zel::npos << "|"
           << -9000000000LL << "|" << 18000000000ULL << "|" << 7L << "|" << String("s") << String() << Socket::flush;
    EXPECT_EQ(listener.receive(), "-5|65535|4294967295|-9000000000|18000000000|7|s");
}

TEST_F(ConnectedSocket, NothingLeavesBeforeFlush)
{
    socket << "pending";
    // A receive with a limit of 100 returns empty when nothing arrived, which shows the text waits
    // in the buffer until a flush.
    EXPECT_EQ(listener.receive(100), "");
    // The second flush finds an empty buffer and sends nothing more.
    socket << Socket::flush << Socket::flush;
    EXPECT_EQ(listener.receive(), "pending");
}

TEST_F(ConnectedSocket, SendReturnsTheByteCount)
{
    // send writes at once, without the << buffer, and returns the number of bytes written; an
    // empty String gives 0.
    EXPECT_EQ(socket.send("hello"), 5u);
    EXPECT_EQ(socket.send(String()), 0u);
    EXPECT_EQ(listener.receive(), "hello");
}

TEST_F(ConnectedSocket, CopiesShareTheConnectionNotTheBuffer)
{
    socket << "source-";
    // The copy writes to the same connection, but "source-" stays in the original's buffer, so the
    // copy's flush does not send it.
    Socket constructed(socket);
    constructed << "constructed" << Socket::flush;
    EXPECT_EQ(listener.receive(), "constructed") << "a constructed copy starts with an empty buffer";

    Socket assigned(Socket::internet);
    assigned.close();
    // The target was closed first. After the assignment it writes to the source's connection and
    // carries over "source-", which goes out ahead of its own text.
    assigned = socket;
    assigned << "assigned" << Socket::flush;
    EXPECT_EQ(listener.receive(), "source-assigned") << "an assigned copy takes the pending text";
}

TEST_F(ConnectedSocket, DestructorLeavesTheConnectionOpen)
{
    {
        // The copy's destructor runs at the end of this block, and the shared connection must
        // still work afterwards.
        Socket copy(socket);
    }
    socket << "still open" << Socket::flush;
    EXPECT_EQ(listener.receive(), "still open");
    // With a limit of 50, peerClosed checks that no end of stream has arrived.
    EXPECT_FALSE(listener.peerClosed(50));
}

TEST_F(ConnectedSocket, CloseEndsTheConnectionAndSendFails)
{
    socket.close();
    EXPECT_TRUE(listener.peerClosed());
    // 0xFFFFFFFF is the value send returns when it fails.
    EXPECT_EQ(socket.send("x"), 0xFFFFFFFFu);
    socket.close();  // a second close does nothing
}

TEST_F(ConnectedSocket, SendingToAPeerThatHasClosedFailsWithoutSignal)
{
    listener.closePeer();
    Zel::ULong result = 0;
    // The peer's close may not show up at the first send, so the loop retries every 10 ms, up to
    // 50 times, until send reports failure. Reaching the expectation at all shows that no signal
    // ended the process.
    for (int i = 0; i < 50 && result != 0xFFFFFFFFu; ++i) {
        result = socket.send("data");
        ::usleep(10000);
    }
    EXPECT_EQ(result, 0xFFFFFFFFu);
    socket << "dropped" << Socket::flush;  // a failed flush is ignored
}

TEST_F(ConnectedSocket, AFailedFlushReachesTheLogHandlerAndNothingElse)
{
    socket.close();
    socket << "unsent" << Socket::flush;  // nobody listens yet: nothing happens
    {
        // The recorder catches log events only inside its scope. Flushing the three bytes of "abc"
        // on the closed socket must give exactly one error event.
        zeltest::LogRecorder log;
        socket << "abc" << Socket::flush;
        const std::vector<zeltest::LogEvent> events = log.events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].level, Zel::LogLevel::error);
        EXPECT_EQ(events[0].family, "socket");
        // The message gives the number of buffered bytes and the socket error code with its name.
        EXPECT_EQ(events[0].message, "flush of 3 buffered bytes failed: error 10009 (EBADF)");
    }
    // A handler that throws is dropped; the flush goes on as before.
    const Zel::LogHandler before = Zel::setLogHandler([](Zel::LogLevel, const char*, const char*) { throw 1; });
    EXPECT_NO_THROW(socket << "abc" << Socket::flush);
    // The earlier handler is put back so later tests log as before.
    Zel::setLogHandler(before);
}

TEST_F(ConnectedSocket, DumpIsTheHeaderAlone)
{
    Socket copy(socket);
    // A dump into a Socket only fills its buffer, so the flush on the next line is what sends the
    // header.
    Zel::ZELDump(&copy).dump(socket);
    socket << Socket::flush;
    // A Socket's dump is the class header line alone, whether the target is a socket or a
    // std::ostream.
    EXPECT_EQ(listener.receive(), "@ class Zel::Socket *\n");

    std::ostringstream out;
    Zel::ZELDump(&copy).dump(out);
    EXPECT_EQ(out.str(), "@ class Zel::Socket *\n");
}

TEST(SocketConnect, ByHostName)
{
    zeltest::LoopbackListener listener;
    Socket socket;
    // "localhost" has to be resolved as a host name, not read as a dotted address.
    ASSERT_TRUE(socket.connect("localhost", listener.port()));
    listener.accept();
    socket << "by name" << Socket::flush;
    EXPECT_EQ(listener.receive(), "by name");
    socket.close();
}

TEST(SocketConnect, RefusedConnectionClosesTheSocket)
{
    int port = 0;
    {
        // The listener is destroyed when this block ends, which leaves its port with nothing
        // listening.
        zeltest::LoopbackListener gone;
        port = gone.port();
    }
    Socket socket;
    // socketErrorOf runs the call and returns the error code of the exception it throws; a refused
    // connect gives 10061.
    EXPECT_EQ(socketErrorOf([&] { socket.connect("127.0.0.1", static_cast<short>(port)); }), 10061);
    EXPECT_STREQ(Socket::resolveSocketError(10061), "ECONNREFUSED");
    EXPECT_EQ(socket.send("x"), 0xFFFFFFFFu) << "closed after the failed connect";
}

TEST(SocketConnect, UnknownHostKeepsTheSocketOpen)
{
    Socket socket;
    const Long reason = socketErrorOf([&] { socket.connect("no-such-host.invalid", 80); });
    // Name resolution may fail with any of three codes, so all three are accepted.
    EXPECT_TRUE(reason == 11001 || reason == 11002 || reason == 11004) << reason;

    zeltest::LoopbackListener listener;
    // A failed lookup leaves the socket open, so the same object can still connect.
    EXPECT_TRUE(socket.connect("127.0.0.1", listener.port())) << "the socket stayed usable";
    socket.close();
}

TEST(SocketConstruction, Domains)
{
    Socket local(Socket::local);
    local.close();
    // A domain value outside the enumeration makes the constructor throw with code 10047.
    EXPECT_EQ(socketErrorOf([] { Socket bad(static_cast<Socket::Domain>(7)); }), 10047);
}

TEST(SocketErrors, Names)
{
    EXPECT_STREQ(Socket::resolveSocketError(10004), "EINTR");
    EXPECT_STREQ(Socket::resolveSocketError(11003), "NO_RECOVERY");
    EXPECT_STREQ(Socket::resolveSocketError(10101), "WSAEDISCON");
    // Codes with no name, 0 among them, give the text "Error not found".
    for (Zel::ULong code : {0u, 10005u, 11004u})
        EXPECT_STREQ(Socket::resolveSocketError(code), "Error not found") << code;
}

}  // namespace
