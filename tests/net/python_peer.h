// SPDX-License-Identifier: Apache-2.0
// A peer written in Python (tests/net/peer.py, or a TLS one later) run as a
// child process: its stdin and stdout are pipes to the test.
#ifndef ZEL_TESTS_NET_PYTHON_PEER_H
#define ZEL_TESTS_NET_PYTHON_PEER_H

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace zeltest {

class PythonPeer {
public:
    /// Starts `python3 script arguments...`.
    PythonPeer(const std::string& script, std::vector<std::string> arguments)
    {
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) throw std::runtime_error("pipe");
        arguments.insert(arguments.begin(), {"python3", script});
        child = ::fork();
        if (child == -1) throw std::runtime_error("fork");
        if (child == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            for (int end : {input[0], input[1], output[0], output[1]}) ::close(end);
            std::vector<char*> argv;
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execvp("python3", argv.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        toPeer = input[1];
        fromPeer = output[0];
    }
    ~PythonPeer()
    {
        closeInput();
        ::close(fromPeer);
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    /// The next line the peer prints, without its line end ("" at its end).
    std::string line()
    {
        std::string text;
        char c;
        for (;;) {
            const ssize_t count = ::read(fromPeer, &c, 1);
            if (count == -1 && errno == EINTR) continue;
            if (count != 1 || c == '\n') break;
            text += c;
        }
        return text;
    }

    /// The port that a server mode prints first.
    std::uint16_t port() { return static_cast<std::uint16_t>(std::stoi(line())); }

    /// Closes the peer's stdin (the "hold" mode then ends).
    void closeInput()
    {
        if (toPeer != -1) ::close(toPeer);
        toPeer = -1;
    }

    /// The peer's exit status, once it ends.
    int wait()
    {
        int status = 0;
        if (child <= 0) return -1;
        ::waitpid(child, &status, 0);
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t child = -1;
    int toPeer = -1;
    int fromPeer = -1;
};

/// The bytes of `text` in lower-case hex, and back.
inline std::string hexOf(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

}  // namespace zeltest

#endif  // ZEL_TESTS_NET_PYTHON_PEER_H
