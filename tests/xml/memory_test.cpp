// SPDX-License-Identifier: Apache-2.0
#include <zel/xml.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A field of a /proc/self file in kilobytes ("VmRSS" of "status",
// "LazyFree" of "smaps_rollup"), or -1.
long procKilobytes(const char* file, const char* field)
{
    long kilobytes = -1;
    const std::string path = std::string("/proc/self/") + file;
    if (FILE* status = std::fopen(path.c_str(), "r")) {
        char line[256];
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::strncmp(line, field, length) == 0 && line[length] == ':') kilobytes = std::atol(line + length + 1);
        std::fclose(status);
    }
    return kilobytes;
}

long residentKilobytes() { return procKilobytes("status", "VmRSS"); }

// The resident size without the pages marked free for the system to take.
long heldKilobytes() { return residentKilobytes() - procKilobytes("smaps_rollup", "LazyFree"); }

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

std::unique_ptr<Zel::XMLDoc> parsed(const std::string& text)
{
    auto doc = std::make_unique<Zel::XMLDoc>();
    const char* cursor = text.c_str();
    doc->fromStream(cursor);
    return doc;
}

class XMLMemory : public testing::Test {
protected:
    void SetUp() override
    {
        if (!residentSizesMeanSomething) GTEST_SKIP() << "AddressSanitizer holds freed memory";
        // What earlier tests left for the next parse.
        Zel::XMLDoc::releaseUnusedMemory();
    }

    const std::string text = recordsOfAbout(8 << 20);
};

// A large tree's memory stays with the process for the next large parse,
// which takes no fresh memory, even when the program allocated above it in
// the meantime; until then the system may take it back.
TEST_F(XMLMemory, AReleasedLargeTreeLeavesItsMemoryToTheNextParse)
{
    const long before = residentKilobytes();
    const long heldBefore = heldKilobytes();
    auto doc = parsed(text);
    ASSERT_GT(residentKilobytes() - before, 16 * 1024) << "the tree should take several times the document";

    std::unique_ptr<char[]> later(new char[64 * 1024]);
    later[0] = 1;
    doc.reset();
    const long left = residentKilobytes();
    if (procKilobytes("smaps_rollup", "LazyFree") >= 0) {
        EXPECT_LT(heldKilobytes() - heldBefore, 5 * 1024) << "the system may take back what waits for the next parse";
    }

    doc = parsed(text);
    EXPECT_LT(residentKilobytes() - left, 5 * 1024);
}

// An explicit call gives that memory back at once.
TEST_F(XMLMemory, ReleaseUnusedMemoryGivesAReleasedTreesMemoryBack)
{
    const long before = residentKilobytes();
    auto doc = parsed(text);
    ASSERT_GT(residentKilobytes() - before, 16 * 1024) << "the tree should take several times the document";

    std::unique_ptr<char[]> later(new char[64 * 1024]);
    later[0] = 1;
    doc.reset();
    Zel::XMLDoc::releaseUnusedMemory();
    EXPECT_LT(residentKilobytes() - before, 5 * 1024);
}

}  // namespace
