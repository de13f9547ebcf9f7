#include <zel/xml.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The process's resident size in kilobytes, from /proc/self/status.
long residentKilobytes()
{
    long kilobytes = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::strncmp(line, "VmRSS:", 6) == 0) kilobytes = std::atol(line + 6);
        std::fclose(status);
    }
    return kilobytes;
}

std::string recordsOfAbout(std::size_t bytes)
{
    std::string text = "<catalog>\n";
    for (int id = 1; text.size() < bytes; ++id) {
        const std::string n = std::to_string(id);
        text += "  <record id=\"" + n + "\" kind=\"book\">\n    <title>Fish &amp; chips, volume " + n +
                "</title>\n    <tags><tag>alpha</tag><tag>beta</tag></tags>\n  </record>\n";
    }
    return text + "</catalog>\n";
}

// AddressSanitizer keeps freed memory in quarantine, so resident sizes say
// nothing there, and its string checks make a large parse take minutes.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool residentSizesMeanSomething = false;
#else
constexpr bool residentSizesMeanSomething = true;
#endif

// A large tree's memory goes back to the system when the tree is released,
// even when the program allocated above it in the meantime.
TEST(XMLMemory, ReleasingALargeTreeGivesItsMemoryBack)
{
    if (!residentSizesMeanSomething) GTEST_SKIP() << "AddressSanitizer holds freed memory";
    const std::string text = recordsOfAbout(8 << 20);
    const long before = residentKilobytes();

    auto doc = std::make_unique<Zel::XMLDoc>();
    const char* cursor = text.c_str();
    doc->fromStream(cursor);
    ASSERT_FALSE(doc->isNull());
    const long parsed = residentKilobytes();
    ASSERT_GT(parsed - before, 16 * 1024) << "the tree should take several times the document";

    std::unique_ptr<char[]> later(new char[64 * 1024]);
    later[0] = 1;
    doc.reset();
    EXPECT_LT(residentKilobytes() - before, 5 * 1024);
}

}  // namespace
