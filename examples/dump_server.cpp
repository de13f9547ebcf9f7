// SPDX-License-Identifier: Apache-2.0
// Serves the library's diagnostic dumps to one client.
//
//   dump_server <port>
//
// Listens on <port>, accepts one connection, writes the library-wide dump
// notice and the dumps of a few objects into the socket, and exits. The
// socket listens on every local address; run it where that is acceptable.
#include <zel/zel.h>

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: dump_server <port>\n";
        return 2;
    }
    try {
        Zel::Socket server;
        server.bind(static_cast<short>(std::atoi(argv[1])));
        server.listen();
        std::cout << "listening" << std::endl;  // the client may connect now

        Zel::Socket client = server.accept();
        Zel::ZELBase::dumpAll(client);

        Zel::String greeting("hello from the dump server");
        Zel::Date today = Zel::Date::now();
        Zel::Timestamp release(2026, 12, 14, 9, 0, 0L);
        for (Zel::ZELDump record : {Zel::ZELDump(&greeting), Zel::ZELDump(&today),
                                    Zel::ZELDump(static_cast<Zel::Date*>(&release))})
            record.dump(client);
        client << Zel::Socket::flush;

        client.close();
        server.close();
        return 0;
    } catch (const Zel::Exception& e) {
        std::cerr << "dump_server: " << e.name() << " " << e.reason() << " "
                  << Zel::Socket::resolveSocketError(Zel::ULong(e.reason())) << "\n";
        return 1;
    }
}
