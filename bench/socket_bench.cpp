// 64 KB messages over loopback: written with << and flush and read with
// recv into a String, and sent and received as byte ranges, against the
// same transfer with plain send and recv calls, in one run.
#include <zel/socket.h>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace {

constexpr std::size_t messageSize = 64 * 1024;

const std::string& message()
{
    static const std::string text(messageSize, 'm');
    return text;
}

// A connected pair of plain descriptors on 127.0.0.1.
struct PlainPair {
    int sender = -1;
    int receiver = -1;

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
        for (expected += messageSize; received < expected;) {
            const ssize_t n = ::recv(pair.receiver, buffer.data(), messageSize, 0);
            if (n <= 0) break;
            received += std::size_t(n);
        }
    }
    sending.join();
    state.SetBytesProcessed(state.iterations() * std::int64_t(messageSize));
}
BENCHMARK(plainSendRecv)->Name("socket/send-64KB/send-recv")->UseRealTime();

// A connected pair of the library's sockets: its server side accepts.
struct LibraryPair {
    Zel::Socket listener;
    Zel::Socket sender;
    Zel::Socket receiver;

    LibraryPair()
    {
        listener.bind(std::string("127.0.0.1").c_str(), std::uint16_t(0));
        listener.listen();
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
        for (benchmark::IterationCount i = 0; i < count; ++i) pair.sender << message().c_str() << Zel::Socket::flush;
    });
    Zel::String data;
    std::size_t received = 0;
    std::size_t expected = 0;
    for (auto _ : state) {
        for (expected += messageSize; received < expected;) received += pair.receiver.recv(data, Zel::npos);
    }
    sending.join();
    state.SetBytesProcessed(state.iterations() * std::int64_t(messageSize));
}
BENCHMARK(socketStreamAndRecv)->Name("socket/send-64KB/libzel")->UseRealTime();

void socketBytes(benchmark::State& state)
{
    LibraryPair pair;
    std::thread sending([&pair, count = state.max_iterations] {
        for (benchmark::IterationCount i = 0; i < count; ++i) pair.sender.send(message().data(), Zel::ULong(messageSize));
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
BENCHMARK(socketBytes)->Name("socket/send-64KB/libzel-bytes")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
