// Copies of one parsed tree share its texts and blocks; each copy may be
// used and released on a thread of its own while the original goes away.
#include <zel/xml.h>

#include "support/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using zeltest::textOf;

using Zel::XMLAttr;
using Zel::XMLDoc;
using Zel::XMLNode;

std::string makeDocument()
{
    std::string text = "<?xml version=\"1.0\"?>\n<catalog>\n";
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        text += "<record id=\"" + n + "\" kind=\"a &amp; b\"><title>T " + n + " &lt;x&gt;</title><tag/></record>\n";
    }
    return text + "</catalog>\n";
}

TEST(XMLThreads, CopiesOfOneTreeLiveOnTheirOwnThreads)
{
    const std::string text = makeDocument();
    const char* cursor = text.c_str();
    auto original = std::make_unique<XMLDoc>();
    original->fromStream(cursor);
    const std::string expected = textOf(original->stream());

    constexpr int threadCount = 4;
    std::vector<XMLDoc> copies(threadCount, *original);
    std::vector<std::string> written(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            XMLDoc& copy = copies[std::size_t(t)];
            XMLNode* root = copy.rootNode();
            for (XMLNode* record = root->findChild("record"); record != nullptr;
                 record = root->findChild("record", record)) {
                XMLAttr* id = record->attribute(nullptr);
                id->value(id->value() + "-" + std::to_string(t).c_str());
            }
            XMLDoc again(copy);
            written[std::size_t(t)] = textOf(again.stream());
            copy = XMLDoc();
        });
    }
    original.reset();
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < threadCount; ++t) {
        const std::string suffix = "-" + std::to_string(t) + "\"";
        EXPECT_NE(written[std::size_t(t)].find("id=\"199" + suffix), std::string::npos);
        EXPECT_EQ(written[std::size_t(t)].size(), expected.size() + 200 * (suffix.size() - 1));
    }
}

// Reading a tree that nobody changes is safe from several threads: the
// attributes make their Strings on first use, all at once here.
TEST(XMLThreads, ThreadsReadAndWriteOutOneSharedTree)
{
    const std::string text = makeDocument();
    const XMLDoc shared(text.c_str());
    const std::string expected = textOf(shared.stream());

    constexpr int threadCount = 4;
    std::vector<std::string> written(threadCount);
    std::vector<std::string> read(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            const XMLNode* root = shared.rootNode();
            std::string& seen = read[std::size_t(t)];
            for (const XMLNode* record = root->findChild("record"); record != nullptr;
                 record = root->findChild("record", record)) {
                for (XMLAttr* attr = record->attribute(nullptr); attr != nullptr; attr = record->attribute(attr))
                    seen += textOf(attr->name()) + "=" + textOf(attr->value()) + ";";
                seen += textOf(record->attribute("kind")) + textOf(record->findChild("title")->value());
            }
            written[std::size_t(t)] = textOf(XMLDoc(shared).stream()) + textOf(shared.stream());
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < threadCount; ++t) {
        EXPECT_EQ(written[std::size_t(t)], expected + expected);
        EXPECT_EQ(read[std::size_t(t)], read[0]);
    }
    EXPECT_NE(read[0].find("id=199;kind=a & b;a & bT 199 <x>"), std::string::npos);
}

}  // namespace
