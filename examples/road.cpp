// SPDX-License-Identifier: Apache-2.0
// The road of a typical application, start to end: its settings come from a
// profile file, its rows from a table in an embedded SQLite database read
// through a ResultSet, its dates are turned from the database's form into
// the one the settings ask for, the result becomes an XML document written
// to a file, and that file is served over a TCP socket on 127.0.0.1 to a
// client in the same program.
//
// Usage: road [work-folder]. Everything the program writes (the settings,
// odbc.ini, the database, the report) goes into the work folder, by default
// a new folder under /tmp. It needs the SQLite3 ODBC driver (Debian:
// libsqliteodbc).
#include <zel/zel.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The settings file, as an administrator would write it: no blanks around
// "=", since they would belong to the key and the value.
void writeSettings(const fs::path& folder)
{
    std::ofstream(folder / "road.ini") << "[database]\n"
                                       << "source=road\n"
                                       << "[report]\n"
                                       << "dateMask=DD.MM.YYYY\n"
                                       << "firstPort=24000\n";
}

// The data source: the SQLite3 ODBC driver on a file in the work folder,
// declared in an odbc.ini that ODBCINI points to.
void declareDataSource(const fs::path& folder, const char* source)
{
    fs::remove(folder / "orders.db");  // left by an earlier run
    std::ofstream(folder / "odbc.ini") << "[" << source << "]\n"
                                       << "Driver=SQLite3\n"
                                       << "Database=" << (folder / "orders.db").string() << "\n"
                                       << "StepAPI=1\n";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
}

// One row of the orders table; the members are bound to its columns.
class Orders : public Zel::ResultSet {
public:
    explicit Orders(Zel::Database* connection) : ResultSet(connection) {}

    Zel::Long id = 0;
    char customer[41] = {};
    char placed[11] = {};  // the date as the database keeps it: YYYY-MM-DD

    void beforeFetch() override { customer[0] = placed[0] = '\0'; }
    void bindColumns(bindType type) override
    {
        bindColumn(type, "id", &id, typeLong, sizeof id);
        bindColumn(type, "customer", customer, typeChar, sizeof customer);
        bindColumn(type, "placed", placed, typeChar, sizeof placed);
    }
    Zel::String tableName() override { return "orders"; }

    /// Inserts the members as a new row: insertRow() only composes the
    /// statement, the class runs it.
    Zel::Long insert()
    {
        insertRow();
        return db()->execute(sqlText());
    }
};

void fillTable(Zel::Database& database)
{
    if (database.execute("CREATE TABLE orders (id INTEGER, customer VARCHAR(40), placed VARCHAR(10))") < 0)
        throw std::runtime_error(static_cast<const char*>(database.lastError()));
    // Inserting several rows as one unit.
    database.begin();
    Orders order(&database);
    const struct {
        Zel::Long id;
        const char* customer;
        Zel::Date placed;
    } rows[] = {{1, "Ada", Zel::Date(2024, 2, 29)}, {2, "Grace", Zel::Date(2024, 3, 1)}};
    for (const auto& row : rows) {
        order.id = row.id;
        std::snprintf(order.customer, sizeof order.customer, "%s", row.customer);
        std::snprintf(order.placed, sizeof order.placed, "%s",
                      static_cast<const char*>(row.placed.format("YYYY-MM-DD")));
        if (order.insert() < 0) throw std::runtime_error(static_cast<const char*>(database.lastError()));
    }
    if (database.commit() < 0) throw std::runtime_error(static_cast<const char*>(database.lastError()));
}

// The orders as an XML document, the dates written with `dateMask`.
Zel::XMLDoc report(Zel::Database& database, const Zel::String& dateMask)
{
    Zel::XMLDoc doc("orders", "1.0", "UTF-8");
    Orders order(&database);
    order.setSort("id");
    order.open("");
    while (order.fetch() == 0) {
        Zel::String id;
        id = order.id;
        Zel::XMLNode* node = doc.rootNode()->addNode("order", Zel::String());
        node->attribute("id", id);
        node->addNode("customer", order.customer);
        node->addNode("placed", Zel::Date(order.placed, "YYYY-MM-DD").format(dateMask));
    }
    order.close();
    return doc;
}

// A listening socket on the first free port from `first` on.
Zel::Socket listenFrom(short first, short& port)
{
    for (short candidate = first; candidate < first + 100; ++candidate) {
        try {
            Zel::Socket listener;
            listener.bind(candidate);
            listener.listen();
            port = candidate;
            return listener;
        } catch (const Zel::Exception&) {
            // In use (the failed bind closed the socket): try the next one.
        }
    }
    throw std::runtime_error("no free port");
}

// Sends `text` to the first client of `listener`, then closes both sockets:
// a Socket is closed only by close(), never by its destructor.
void serveOnce(Zel::Socket listener, const std::string& text)
{
    Zel::Socket client = listener.accept();
    client << text.c_str() << Zel::Socket::flush;
    client.close();
    listener.close();
}

// Everything the server sends until it closes the connection.
std::string fetch(short port)
{
    Zel::Socket socket;
    socket.connect("127.0.0.1", port);
    std::string received;
    try {
        for (;;) {
            Zel::String chunk;
            if (socket.recv(chunk, 5000000) == 0) throw std::runtime_error("the server is silent");
            received += static_cast<const char*>(chunk);
        }
    } catch (const Zel::Exception& e) {
        // Reason 0: the server closed the connection in order (the socket
        // is closed now); anything else is a failure.
        if (e.reason() != 0) throw;
    }
    return received;
}

fs::path workFolder(int argc, char** argv)
{
    if (argc > 1) {
        fs::create_directories(argv[1]);
        return argv[1];
    }
    char pattern[] = "/tmp/zel-road.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary folder");
    return pattern;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        const fs::path folder = workFolder(argc, argv);
        writeSettings(folder);
        Zel::Profile::globalDirectory(folder.c_str());
        const Zel::Profile settings(nullptr, "road.ini");
        const char* source = settings.getProfileString("database", "source", "road");
        const Zel::String dateMask = settings.getProfileString("report", "dateMask", "YYYY-MM-DD");
        const auto firstPort = static_cast<short>(settings.getProfileLong("report", "firstPort", 24000));

        declareDataSource(folder, source);
        Zel::Database database;
        if (database.open(source, "", "") < 0)
            throw std::runtime_error(static_cast<const char*>(database.lastError()));
        fillTable(database);
        const Zel::XMLDoc doc = report(database, dateMask);
        database.close();

        const fs::path reportFile = folder / "orders.xml";
        std::ofstream(reportFile) << doc.stream();
        std::stringstream written;
        written << std::ifstream(reportFile).rdbuf();

        short port = 0;
        std::thread server(serveOnce, listenFrom(firstPort, port), written.str());
        const std::string received = fetch(port);
        server.join();

        std::cout << received;
        const bool complete = received == written.str() &&
                              received.find("<placed>29.02.2024</placed>") != std::string::npos;
        std::cout << (complete ? "served " : "FAILED to serve ") << reportFile.string() << " on port " << port
                  << '\n';
        return complete ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "road: " << e.what() << '\n';
        return 1;
    }
}
