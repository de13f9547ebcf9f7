// SPDX-License-Identifier: Apache-2.0
// Copies of one parsed tree share its texts and blocks; each copy may be
// used and released on a thread of its own while the original goes away.
// Large trees on several threads share the memory released trees keep for
// the next parse.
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

// Records numbered from `firstId`.
std::string makeDocument(int records = 200, int firstId = 0)
{
    std::string text = "<?xml version=\"1.0\"?>\n<catalog>\n";
    for (int i = firstId; i < firstId + records; ++i) {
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

// Large trees parsed and released on several threads at once pass their
// memory to one another, through what a released tree keeps for the next
// parse; no block serves two live trees.
TEST(XMLThreads, LargeTreesOnSeveralThreadsReuseOneAnothersMemory)
{
    constexpr int threadCount = 4;
    constexpr int records = 20000;  // a tree of several huge pages
    std::vector<std::string> texts;
    std::vector<std::string> expected;
    for (int t = 0; t < threadCount; ++t) {
        texts.push_back(makeDocument(records, t * records));
        expected.push_back(textOf(XMLDoc(texts.back().c_str()).stream()));
    }

    std::vector<int> mismatches(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                const XMLDoc doc(texts[std::size_t(t)].c_str());
                if (textOf(doc.stream()) != expected[std::size_t(t)]) ++mismatches[std::size_t(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < threadCount; ++t) EXPECT_EQ(mismatches[std::size_t(t)], 0) << "thread " << t;
}

}  // namespace
