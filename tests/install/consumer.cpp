#include <zel/zel.h>

#include <cstring>
#include <iostream>

int main()
{
    Zel::String text("lib");
    text += "zel";
    try {
        Zel::String fixed("toolong", 3);
        return 1;
    } catch (const Zel::StringException& e) {
        if (e.reason() != 1) return 1;
    }
    std::cout << text << ' ' << Zel::version() << '\n';
    return text == "libzel" && std::strcmp(Zel::version(), "3, 0, 0, 0") == 0 ? 0 : 1;
}
