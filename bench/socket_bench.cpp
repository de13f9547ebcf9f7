// SPDX-License-Identifier: Apache-2.0
// 64 KB messages over loopback: written with << and flush and read with
// recv into a String, and sent and received as byte ranges, against the
// same transfer with plain send and recv calls; and the byte ranges over
// TLS against a plain loop of SSL_write and SSL_read over the same
// connection kind, in one run.
#include <zel/socket.h>

#include <benchmark/benchmark.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Every iteration of each benchmark below moves exactly this many bytes, so the byte rates of all
// rows are comparable.
constexpr std::size_t messageSize = 64 * 1024;

// Built on the first call; the sending threads call this too, and C++ makes that first
// initialisation happen once even when threads race to it.
const std::string& message()
{
    static const std::string text(messageSize, 'm');
    return text;
}

// A connected pair of plain descriptors on 127.0.0.1.
struct PlainPair {
    int sender = -1;
    int receiver = -1;

    // Binding to port 0 lets the kernel choose a free port, which getsockname writes back into
    // address so that connect reaches the same listener.
    PlainPair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen");
        sender = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(sender, reinterpret_cast<sockaddr*>(&address), size) != 0) throw std::runtime_error("connect");
        // Only one connection is needed, so the listener is closed as soon as it has been
        // accepted.
        receiver = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~PlainPair()
    {
        ::close(sender);
        ::close(receiver);
    }
};

void plainSendRecv(benchmark::State& state)
{
    PlainPair pair;
    // The sender pushes as many messages as the framework may run iterations; it stops early if
    // send fails, and MSG_NOSIGNAL turns a closed peer into that failure instead of a SIGPIPE.
    std::thread sending([&pair, count = state.max_iterations] {
        for (benchmark::IterationCount i = 0; i < count; ++i) {
            for (std::size_t sent = 0; sent < messageSize;) {
                const ssize_t n = ::send(pair.sender, message().data() + sent, messageSize - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += std::size_t(n);
            }
        }
    });
    // A receive may take the start of the next message: count bytes over
    // the whole run, a message's worth per iteration.
    std::string buffer(messageSize, '\0');
    std::size_t received = 0;
    std::size_t expected = 0;
    for (auto _ : state) {
        // Example: if the first iteration's receives return 40000 and then 30000 bytes, received
        // is 70000 against 65536 expected, so the second iteration needs only 61072 more bytes to
        // reach 131072.
        for (expected += messageSize; received < expected;) {
            const ssize_t n = ::recv(pair.receiver, buffer.data(), messageSize, 0);
            // A closed connection or an error ends this iteration's reading instead of looping
            // forever on zero.
            if (n <= 0) break;
            received += std::size_t(n);
        }
    }
    // Joined only after the timed loop, so the sender's last writes overlap the reads they feed.
    sending.join();
    state.SetBytesProcessed(state.iterations() * std::int64_t(messageSize));
}
// Real time is used because the work is split between two threads, and the main thread's CPU time
// alone would leave out the sender.
BENCHMARK(plainSendRecv)->Name("socket/send-64KB/send-recv")->UseRealTime();

// A connected pair of the library's sockets: its server side accepts.
struct LibraryPair {
    Zel::Socket listener;
    Zel::Socket sender;
    Zel::Socket receiver;

    LibraryPair()
    {
        // Port 0 again lets the system choose; localPort() later tells the connecting thread which
        // port it was.
        listener.bind(std::string("127.0.0.1").c_str(), std::uint16_t(0));
        listener.listen();
        // The connect runs on a second thread while this one waits in accept.
        std::thread connecting([this] { sender.connect("127.0.0.1", listener.localPort()); });
        receiver = listener.accept();
        connecting.join();
    }
    ~LibraryPair()
    {
        sender.close();
        receiver.close();
        listener.close();
    }
};

void socketStreamAndRecv(benchmark::State& state)
{
    LibraryPair pair;
    std::thread sending([&pair, count = state.max_iterations] {
        // The message holds no NUL bytes, so inserting its C string writes all 64 KB; flush pushes
        // each message out before the next one.
        for (benchmark::IterationCount i = 0; i < count; ++i) pair.sender << message().c_str() << Zel::Socket::flush;
    });
    Zel::String data;
    std::size_t received = 0;
    std::size_t expected = 0;
    for (auto _ : state) {
        // received grows by what each recv call returns, using the same running total as the plain
        // loop.
        for (expected += messageSize; received < expected;) received += pair.receiver.recv(data, Zel::npos);
    }
    sending.join();
    state.SetBytesProcessed(state.iterations() * std::int64_t(messageSize));
}
BENCHMARK(socketStreamAndRecv)->Name("socket/send-64KB/libzel")->UseRealTime();

// Sends one message per iteration from a second thread as a byte range and
// receives it in byte ranges, plain or over TLS as `pair` is set up.
void moveBytes(benchmark::State& state, LibraryPair& pair)
{
    std::thread sending([&pair, count = state.max_iterations] {
        for (benchmark::IterationCount i = 0; i < count; ++i)
            pair.sender.send(message().data(), Zel::ULong(messageSize));
    });
    std::string buffer(messageSize, '\0');
    std::size_t received = 0;
    std::size_t expected = 0;
    for (auto _ : state) {
        for (expected += messageSize; received < expected;)
            received += pair.receiver.recv(buffer.data(), Zel::ULong(messageSize), Zel::npos);
    }
    sending.join();
    state.SetBytesProcessed(state.iterations() * std::int64_t(messageSize));
}

void socketBytes(benchmark::State& state)
{
    LibraryPair pair;
    moveBytes(state, pair);
}
BENCHMARK(socketBytes)->Name("socket/send-64KB/libzel-bytes")->UseRealTime();

// A self-signed certificate for 127.0.0.1 with its key, made once, also
// written to files for the library's server.
struct Certificate {
    // The key and the empty certificate are made as members are initialised; a failed key
    // generation is caught at the top of the constructor body.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    std::string folder;

    Certificate()
    {
        char pattern[] = "/tmp/zelbench-tls.XXXXXX";
        if (key == nullptr || ::mkdtemp(pattern) == nullptr) throw std::runtime_error("no key");
        folder = pattern;
        // Serial 1, valid from an hour before to a day after it is made; issuer set to subject
        // makes it self-signed.
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench"), -1, -1,
                                   0);
        X509_set_issuer_name(certificate, name);
        X509V3_CTX context;
        X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* names = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(certificate, names, -1);
        X509_EXTENSION_free(names);
        X509_sign(certificate, key, EVP_sha256());
        // The library's TLS calls take file paths, so the certificate and key are written as PEM;
        // plainTls uses the in-memory objects directly.
        FILE* out = std::fopen(path("cert.pem").c_str(), "w");
        PEM_write_X509(out, certificate);
        std::fclose(out);
        out = std::fopen(path("key.pem").c_str(), "w");
        PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(out);
    }
    ~Certificate()
    {
        X509_free(certificate);
        EVP_PKEY_free(key);
        std::filesystem::remove_all(folder);
    }
    std::string path(const char* name) const { return folder + "/" + name; }

    // One certificate serves both TLS benchmarks; its destructor at exit removes the folder.
    static const Certificate& once()
    {
        static const Certificate made;
        return made;
    }
};

void plainTls(benchmark::State& state)
{
    const Certificate& certificate = Certificate::once();
    PlainPair pair;
    SSL_CTX* serverContext = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(serverContext, certificate.certificate);
    SSL_CTX_use_PrivateKey(serverContext, certificate.key);
    // The client context sets no verification, so OpenSSL's default lets the handshake accept the
    // self-signed certificate.
    SSL_CTX* clientContext = SSL_CTX_new(TLS_client_method());
    SSL* server = SSL_new(serverContext);
    SSL* client = SSL_new(clientContext);
    SSL_set_fd(server, pair.receiver);
    SSL_set_fd(client, pair.sender);
    // Each side of a handshake waits for the other on blocking sockets, so the client connects
    // from a second thread while this one accepts.
    std::thread connecting([client] { SSL_connect(client); });
    if (SSL_accept(server) != 1) throw std::runtime_error("handshake");
    connecting.join();

    std::thread sending([client, count = state.max_iterations] {
        for (benchmark::IterationCount i = 0; i < count; ++i)
            if (SSL_write(client, message().data(), int(messageSize)) <= 0) return;
    });
    std::string buffer(messageSize, '\0');
    std::size_t received = 0;
    std::size_t expected = 0;
    for (auto _ : state) {
        for (expected += messageSize; received < expected;) {
            // A TLS record carries at most 16 KB of data, so each 64 KB message takes at least
            // four reads.
            const int n = SSL_read(server, buffer.data(), int(messageSize));
            if (n <= 0) break;
            received += std::size_t(n);
        }
    }
    sending.join();
    state.SetBytesProcessed(state.iterations() * std::int64_t(messageSize));
    // The connections are freed after the join, once the sender no longer uses the client.
    SSL_free(client);
    SSL_free(server);
    SSL_CTX_free(clientContext);
    SSL_CTX_free(serverContext);
}
BENCHMARK(plainTls)->Name("socket/tls-64KB/ssl-read-write")->UseRealTime();

void socketTls(benchmark::State& state)
{
    const Certificate& certificate = Certificate::once();
    LibraryPair pair;
    // The client is given the certificate file to check the server against; the server gets the
    // certificate and its key.
    const Zel::String certificateFile = certificate.path("cert.pem").c_str();
    std::thread connecting([&] { pair.sender.startTlsClient("127.0.0.1", certificateFile, Zel::npos); });
    pair.receiver.startTlsServer(certificateFile, certificate.path("key.pem").c_str(), Zel::npos);
    connecting.join();

    // The same transfer as socketBytes, so the two rows differ only by the TLS layer.
    moveBytes(state, pair);
}
BENCHMARK(socketTls)->Name("socket/tls-64KB/libzel-bytes")->UseRealTime();

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
