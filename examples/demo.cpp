// A short tour of libzel: String values and object dumps.
#include <zel/zel.h>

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
    Zel::ZELBase::dumpAll(std::cout);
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
    return 0;
}
