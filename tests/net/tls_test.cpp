// SPDX-License-Identifier: Apache-2.0
// TLS over Socket against peers written with Python's ssl module, with
// certificates of a throw-away CA that the tests make when they start.
#include <zel/socket.h>

#include "net/python_peer.h"
#include "support/sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

using Zel::Socket;
using Zel::String;
using Zel::ULong;
using zeltest::hexOf;
using zeltest::PythonPeer;
using zeltest::socketErrorOf;

// The path of the Python peer script comes from the ZEL_TLS_PEER macro.
const std::string tlsScript = ZEL_TLS_PEER;
// The time limit passed to every handshake. It is read here as microseconds, the unit the 200000
// receive limit below is checked against.
constexpr ULong handshakeLimit = 10000000;

class Tls : public ::testing::Test {
protected:
    // Runs once for the whole suite. mkdtemp turns the XXXXXX pattern into a fresh folder, and the
    // script, run with "certs", fills it with the CA and the certificates. A non-zero exit stops
    // the setup.
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/zeltest-tls.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        PythonPeer maker(tlsScript, {"certs", folder});
        ASSERT_EQ(maker.wait(), 0);
    }
    // Removes the folder and every certificate in it after the last test.
    static void TearDownTestSuite() { std::filesystem::remove_all(folder); }

    // The full path of a file in the certificate folder, as a String.
    static String file(const std::string& name) { return (folder + "/" + name).c_str(); }

    // A client of the library's connected to a Python TLS server serving
    // the certificate `name`.
    static Socket connectTo(PythonPeer& server)
    {
        // The connection is plain TCP, and TLS starts only when a test calls startTlsClient on it.
        Socket client;
        client.connect("127.0.0.1", server.port());
        return client;
    }

    // Set once by SetUpTestSuite and then read by every test of the suite.
    static std::string folder;
};

std::string Tls::folder;

// Bytes of every value, zero bytes among them.
std::string binaryMessage(std::size_t size)
{
    std::string bytes(size, '\0');
    // Because 13 is odd, the first 256 bytes take every value from 0 to 255, zero included. The i
    // / 256 term shifts the pattern for each later block; for example, i = 256 gives (3328 + 1) %
    // 256 = 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 13 + i / 256) % 256);
    return bytes;
}

TEST_F(Tls, AClientTalksToAServerItHasChecked)
{
    PythonPeer server(tlsScript, {"server", folder, "server"});
    Socket client = connectTo(server);
    // A connected socket is not secure until its handshake has succeeded.
    EXPECT_FALSE(client.secure());
    // The client checks the server's certificate against ca.pem for the name localhost and throws
    // if the check fails.
    client.startTlsClient("localhost", file("ca.pem"), handshakeLimit);
    EXPECT_TRUE(client.secure());

    // Nothing there: the receive's time limit holds over TLS too.
    char bytes[8];
    const auto start = std::chrono::steady_clock::now();
    // The server sends nothing here, so recv returns 0 once its limit of 200000 has passed; the
    // next line checks that at least 190 ms went by.
    EXPECT_EQ(client.recv(bytes, 8, 200000), 0u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));

    // Zero bytes at both ends check that the data is not handled as C text.
    const std::string small("\0z\0", 3);
    ASSERT_EQ(client.send(small.data(), 3), 3u);
    std::string back(3, 'x');
    // recvAll keeps reading until all three bytes have arrived or the limit passes, and returns
    // how many bytes it got.
    EXPECT_EQ(client.recvAll(back.data(), 3, 5000000), 3u);
    EXPECT_EQ(back, small);

    // A session may not send and receive at once: a large message goes in
    // pieces of a whole record each, every piece echoed before the next.
    const std::string large = binaryMessage(1024 * 1024);
    // 16 KiB, the largest amount of data a single TLS record holds.
    constexpr std::size_t piece = 16 * 1024;
    std::string received(large.size(), 'x');
    for (std::size_t at = 0; at < large.size(); at += piece) {
        ASSERT_EQ(client.send(large.data() + at, ULong(piece)), piece);
        // Each echo lands at the same offset it was sent from, so received ends up as a copy of
        // large.
        ASSERT_EQ(client.recvAll(received.data() + at, ULong(piece), 5000000), piece);
    }
    EXPECT_TRUE(received == large);

    // The buffered output, and receives into a String and a std::string.
    client << "text " << 42 << Socket::flush;
    String text;
    // A receive into a String may return only part of "text 42".
    ASSERT_NE(client.recv(text, 5000000), 0u);
    std::string all(text);
    // Further receives into a std::string are appended until all seven characters have arrived.
    for (std::string rest; all.size() < 7; all += rest) ASSERT_NE(client.recv(rest, 5000000), 0u);
    EXPECT_EQ(all, "text 42");
    client.close();
    // Closing also ends the session, so secure() is false again.
    EXPECT_FALSE(client.secure());
}

TEST_F(Tls, TheServerIsChecked)
{
    struct Case {
        const char* served;
        const char* host;
        const char* ca;
        const char* refusal;  // null: accepted
    };
    // Each case gives the certificate the server serves, the name the client checks for and the CA
    // file; an empty CA name means no CA file.
    const Case cases[] = {
        {"server", "127.0.0.1", "ca.pem", nullptr},
        {"server", "wrong.example", "ca.pem", "certificate verify failed: hostname mismatch"},
        {"expired", "localhost", "ca.pem", "certificate verify failed: certificate has expired"},
        {"self", "localhost", "ca.pem", "certificate verify failed: self-signed certificate"},
        {"self", "localhost", "self.pem", nullptr},
        {"server", "localhost", "", "certificate verify failed: unable to get local issuer certificate"},
    };
    // Each case starts its own server, so a refused handshake cannot affect the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.served) + " as " + c.host + " with " + c.ca);
        PythonPeer server(tlsScript, {"server", folder, c.served});
        Socket client = connectTo(server);
        // An empty CA name becomes an empty String instead of a path into the folder.
        const String ca = *c.ca != '\0' ? file(c.ca) : String("");
        std::string what;
        try {
            client.startTlsClient(c.host, ca, handshakeLimit);
        } catch (const Zel::Exception& e) {
            // Every refusal in these cases throws with reason -21.
            EXPECT_EQ(e.reason(), -21);
            what = e.what();
        }
        // An accepted handshake leaves no exception text behind and gives a session that can send.
        if (c.refusal == nullptr) {
            EXPECT_EQ(what, "");
            EXPECT_EQ(client.send("ok"), 2u);
            client.close();
            continue;
        }
        // The TLS library's reason for the refusal must appear in the exception's message.
        EXPECT_NE(what.find(c.refusal), std::string::npos) << what;
        // The server script reports on its output that it saw the handshake refused.
        EXPECT_EQ(server.line(), "refused");
        String data;
        // After a refusal the socket is closed, so even a receive with limit 0 throws with code
        // -1.
        EXPECT_EQ(socketErrorOf([&] { client.recv(data, 0); }), -1) << "closed after the refusal";
    }
}

TEST_F(Tls, AServerTalksToAClientThatChecksIt)
{
    Socket listener;
    // Port 0 lets the system choose a free port; localPort then passes that port to the Python
    // client.
    listener.bind(String("127.0.0.1"), std::uint16_t(0));
    listener.listen();
    const std::string message("\0hello\0", 7);
    const std::string answer = binaryMessage(70000);
    // The client is given the port, the name to check and the message as hex, and it prints what
    // it receives as one hex line.
    PythonPeer client(tlsScript, {"client", folder, std::to_string(listener.localPort()), "localhost", hexOf(message)});
    // accept waits up to its limit for the client to connect.
    Socket accepted = listener.accept(5000000);
    // The server presents server.pem and proves it holds the matching key.
    accepted.startTlsServer(file("server.pem"), file("server.key"), handshakeLimit);
    std::string received(message.size(), 'x');
    EXPECT_EQ(accepted.recvAll(received.data(), ULong(received.size()), 5000000), message.size());
    EXPECT_EQ(received, message);
    // The 70000-byte answer spans more than four full records, and send is expected to take all of
    // it.
    EXPECT_EQ(accepted.send(answer.data(), ULong(answer.size())), answer.size());
    accepted.close();
    // The client's printed line must be the whole answer in hex.
    EXPECT_EQ(client.line(), hexOf(answer));
    listener.close();
}

TEST_F(Tls, AServerWithoutItsKeyFailsWithTheReason)
{
    // zeltest::Server provides a plain listening socket and its port.
    zeltest::Server server;
    Socket client;
    client.connect("127.0.0.1", server.port);
    Socket accepted = server.socket.accept(5000000);
    std::string what;
    try {
        // missing.key does not exist, so starting the server side fails.
        accepted.startTlsServer(file("server.pem"), file("missing.key"), handshakeLimit);
    } catch (const Zel::Exception& e) {
        EXPECT_EQ(e.reason(), -21);
        what = e.what();
    }
    // The message holds the prefix "SocketException (reason -21): " ahead of the reason text.
    EXPECT_NE(what.find("SocketException (reason -21): "), std::string::npos) << what;
    // A failed server start closes the accepted socket.
    EXPECT_EQ(accepted.send("x"), 0xFFFFFFFFu) << "closed";

    Socket local(Socket::local);
    // Starting TLS on a local-domain socket throws with code -19.
    EXPECT_EQ(socketErrorOf([&] { local.startTlsClient("localhost", "", 0); }), -19);
    local.close();
    client.close();
}

}  // namespace
