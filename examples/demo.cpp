// SPDX-License-Identifier: Apache-2.0
// A short tour of libzel: String values, object dumps and a table in an
// embedded SQLite database read and written through ODBC.
#include <zel/zel.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

void show(const char* what, const Zel::String& value)
{
    std::cout << "  " << what << ": ";
    if (value.isNull())
        std::cout << "(null)";
    else
        std::cout << '"' << value << '"';
    std::cout << ", length " << value.length() << (value.isNumeric() ? ", numeric" : "") << '\n';
}

void nullAndEmpty()
{
    std::cout << "Null and empty are different values:\n";
    Zel::String absent;
    Zel::String empty("");
    show("String()", absent);
    show("String(\"\")", empty);
    std::cout << "  equal? " << (absent == empty ? "yes" : "no") << "\n\n";
}

void fixedLength()
{
    std::cout << "A fixed length keeps room for exactly that many characters:\n";
    Zel::String code("AB", 4);
    code += "CD";
    show("String(\"AB\", 4) += \"CD\"", code);
    try {
        code += "E";
    } catch (const Zel::Exception& e) {
        std::cout << "  += \"E\" throws " << e.name() << " " << e.reason() << "; the text stays \"" << code
                  << "\"\n\n";
    }
}

void numbers()
{
    std::cout << "Numbers in and out:\n";
    Zel::String amount;
    amount = 1.5;
    show("= 1.5", amount);
    amount = Zel::Long(-42);
    show("= -42", amount);
    Zel::String text(" 17 apples");
    std::cout << "  \" 17 apples\" reads as " << static_cast<Zel::Long>(text) << "; \"-1\" as unsigned is "
              << static_cast<Zel::ULong>(Zel::String("-1")) << "\n\n";
}

void concatenation()
{
    std::cout << "Concatenation:\n";
    Zel::String greeting("Hello");
    Zel::String sentence = greeting + ", " + "world" + '!';
    show("greeting + \", \" + \"world\" + '!'", sentence);
    show("String() + String()", Zel::String() + Zel::String());
    std::cout << '\n';
}

void exceptions()
{
    std::cout << "Every failure is an exception with a name and a reason:\n";
    try {
        Zel::String("abc").at(7);
    } catch (const Zel::Exception& e) {
        std::cout << "  \"abc\".at(7) throws " << e.name() << " " << e.reason() << "\n\n";
    }
}

void dumps()
{
    std::cout << "Object dumps to standard output:\n";
    Zel::String text("dumped text");
    Zel::String absent;
    Zel::ZELDump(&text).dump(std::cout);
    Zel::ZELDump(&absent).dump(std::cout);
    // The library-wide dump writes a fixed notice: this build keeps no
    // registry of live objects, and no compiler option adds one.
    Zel::ZELBase::dumpAll(std::cout);
    std::cout << "(dumpAll writes that notice: object tracking is not built into libzel)\n";
}

// One row of the table "fruit": a member variable per column, listed once
// in bindColumns.
class Fruit : public Zel::ResultSet {
public:
    explicit Fruit(Zel::Database* db) : ResultSet(db) {}

    Zel::Long id = 0;
    char name[32] = "";
    double price = 0;

    void beforeFetch() override
    {
        name[0] = '\0';
        price = 0;
    }
    void bindColumns(bindType type) override
    {
        bindColumn(type, "id", &id, typeLong, sizeof id);
        bindColumn(type, "name", name, typeChar, sizeof name);
        bindColumn(type, "price", &price, typeDouble, sizeof price);
    }
    Zel::String tableName() override { return "fruit"; }

    /// The statement last composed or run.
    const Zel::String& statement() const { return sqlText(); }
    /// Runs the statement that insertRow, updateRows or deleteRows composed.
    Zel::Long runStatement() { return db()->execute(sqlText()); }
};

// Declares the data source "zeldemo": the SQLite3 driver on a database file
// in `folder`. StepAPI=1 makes the driver hand out rows as they are read
// instead of reading the whole result into memory before the first row.
void declareDataSource(const std::filesystem::path& folder)
{
    std::ofstream(folder / "odbc.ini") << "[zeldemo]\n"
                                       << "Driver=SQLite3\n"
                                       << "Database=" << (folder / "demo.db").string() << "\n"
                                       << "StepAPI=1\n";
    setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
}

bool fillTable(Zel::Database& db)
{
    if (db.execute("CREATE TABLE fruit (id INTEGER, name VARCHAR(31), price DOUBLE)") != 0) return false;
    std::cout << "  CREATE TABLE fruit (id INTEGER, name VARCHAR(31), price DOUBLE)\n";
    const struct {
        const char* name;
        double price;
    } rows[] = {{"pear", 0.5}, {"Granny Smith's apple", 1.25}, {"quince", 2.75}};

    db.begin();  // switches auto-commit off until the commit
    Fruit fruit(&db);
    for (const auto& row : rows) {
        ++fruit.id;
        std::snprintf(fruit.name, sizeof fruit.name, "%s", row.name);
        fruit.price = row.price;
        fruit.insertRow();
        if (fruit.runStatement() != 0) return false;
        std::cout << "  " << fruit.statement() << "\n";
    }
    return db.commit() == 0;
}

void printRows(Fruit& fruit)
{
    std::cout << "  " << fruit.statement() << "\n";
    while (fruit.fetch() == 0) std::cout << "    " << fruit.id << " | " << fruit.name << " | " << fruit.price << "\n";
}

void readTable(Zel::Database& db)
{
    Fruit fruit(&db);
    fruit.setFilter("price > 1");
    fruit.setSort("price DESC");
    fruit.open("");
    printRows(fruit);
    fruit.close();
}

// The road of a typical request: borrow a connection from a pool through a
// DB handle, read rows with a ResultSet, and destroy the handle, which rolls
// back anything left unfinished and gives the connection back.
void requestThroughPool(Zel::DBPoolMgr& pool)
{
    Zel::DB handle(&pool);  // the oldest free connection, or a new one
    Fruit fruit(handle.db());
    fruit.setSort("id");
    fruit.open("");
    printRows(fruit);
}  // fruit closes its statement, then handle gives the connection back

int poolTour()
{
    std::cout << "\nThe same table through a resizeable connection pool:\n";
    Zel::DBPoolMgr pool;
    try {
        pool.setResizeable("zeldemo", "demo", "not shown", 1, 2);  // one connection now, one more on demand
        requestThroughPool(pool);
        Zel::DB first(&pool);
        Zel::DB second(&pool);  // the pool grows to its maximum
        std::cout << "  Two handles hold two connections; a third handle throws ";
        try {
            Zel::DB third(&pool);
        } catch (const Zel::DBPoolException& e) {
            std::cout << e.name() << " " << e.reason() << "\n";
        }
    } catch (const Zel::Exception& e) {  // a refused connection: "DatabaseException"
        std::cout << "  " << e.name() << "\n";
        return 1;
    }
    std::cout << "  Both handles are gone, so a new one borrows again:\n";
    requestThroughPool(pool);
    Zel::ZELDump(&pool).dump(std::cout);
    return 0;
}

int databaseTour()
{
    std::cout << "\nA table in an embedded SQLite database, through ODBC:\n";
    char pattern[] = "/tmp/zeldemo.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path folder = pattern;
    declareDataSource(folder);

    int status = 1;
    {
        Zel::Database db;
        if (db.open("zeldemo", "", "") != 0) {
            std::cout << "  cannot open the data source: " << db.lastError() << "\n";
        } else if (!fillTable(db)) {
            std::cout << "  failed: " << db.lastError() << "\n";
        } else {
            try {
                readTable(db);
            } catch (const Zel::Exception& e) {  // open throws "DatabaseException"
                std::cout << "  " << e.name() << ": " << db.lastError() << "\n";
            }
            std::cout << "  A failing statement gives a status code and the driver's message:\n"
                      << "    execute(\"SELECT * FROM vegetables\") = " << db.execute("SELECT * FROM vegetables")
                      << ": " << db.lastError() << "\n";
            Zel::ZELDump(&db).dump(std::cout);
            status = 0;
        }
    }
    if (status == 0) status = poolTour();
    std::filesystem::remove_all(folder);
    return status;
}

}  // namespace

int main()
{
    std::cout << Zel::product() << " " << Zel::version() << "\n" << Zel::copyright() << "\n";
    nullAndEmpty();
    fixedLength();
    numbers();
    concatenation();
    exceptions();
    dumps();
    return databaseTour();
}
