// SPDX-License-Identifier: Apache-2.0
// Prints what a dump server sends.
//
//   dump_client <host> <port>
//
// Connects, then prints everything received until the server closes the
// connection.
#include <zel/zel.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: dump_client <host> <port>\n";
        return 2;
    }
    Zel::Socket socket;
    try {
        socket.connect(argv[1], static_cast<short>(std::atoi(argv[2])));
        const Zel::ULong fiveSeconds = 5000000;
        Zel::String received;
        while (socket.recv(received, fiveSeconds) > 0) std::cout << received;
        std::cerr << "dump_client: nothing for five seconds\n";
        socket.close();
        return 1;
    } catch (const Zel::Exception& e) {
        // The server closing the connection ends the dump normally.
        if (e.reason() == 0) return 0;
        std::cerr << "dump_client: " << e.name() << " " << e.reason() << " "
                  << Zel::Socket::resolveSocketError(Zel::ULong(e.reason())) << "\n";
        return 1;
    }
}
