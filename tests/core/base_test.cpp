// SPDX-License-Identifier: Apache-2.0
#include <zel/base.h>
#include <zel/socket.h>
#include <zel/string.h>

#include "support/dumps.h"
#include "support/loopback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

using Zel::Socket;
using Zel::String;
using Zel::ZELBase;
using Zel::ZELDump;
using zeltest::dumpOf;

// The exact text dumpAll writes when leak tracking is off, which is what these tests expect.
constexpr const char* notice = "Leak tracking disabled. Try Adding -DTRACK_LEAKS to the compiler command line\n";

// A class of the application that keeps String's dump.
class Label : public String {
public:
    using String::String;
};

// A class of the application with a dump of its own.
class Counter : public String {
protected:
    // Both overloads write a header in the library's format, so dumpOf shows which override ran.
    void dump(std::ostream& out) override { out << "@ class Counter *" << std::endl; }
    void dump(Socket& out) override { out << "@ class Counter *\n"; }
};

// Each test gets a socket connected to a local listener, and receive() reads whatever the socket
// has flushed.
struct ConnectedSocket : ::testing::Test {
    zeltest::LoopbackListener listener;
    Socket socket;

    void SetUp() override
    {
        socket.connect("127.0.0.1", listener.port());
        listener.accept();
    }
    void TearDown() override { socket.close(); }
};

TEST(DumpAll, WritesTheNoticeOnceToAStream)
{
    String somebody("exists");
    std::ostringstream out;
    ZELBase::dumpAll(out);
    // Even with a String alive, the output is only the notice, and the list _dumpS is empty
    // afterwards.
    EXPECT_EQ(out.str(), notice);
    EXPECT_TRUE(ZELBase::_dumpS.empty());
}

TEST_F(ConnectedSocket, DumpAllSendsTheNoticeWithWhatWasBuffered)
{
    socket << "before|";
    ZELBase::dumpAll(socket);
    // Text buffered before dumpAll arrives together with the notice, so dumpAll flushes the
    // socket.
    EXPECT_EQ(listener.receive(), std::string("before|") + notice);

    // The buffer was emptied: the next flush carries only the new text.
    socket << "after" << Socket::flush;
    EXPECT_EQ(listener.receive(), "after");
}

TEST_F(ConnectedSocket, ObjectDumpStaysInTheBufferUntilFlush)
{
    String text("hi");
    ZELDump(&text).dump(socket);
    // A short wait gets nothing, because dumping only buffers.
    EXPECT_EQ(listener.receive(100), "");
    socket << Socket::flush;
    EXPECT_EQ(listener.receive(), "@ class Zel::String *\nhi\n");
}

TEST(Dump, HeaderNamesTheClassWhoseOverrideRuns)
{
    String text("hi");
    Label label("tag");
    Counter counter;
    EXPECT_EQ(dumpOf(&text), "@ class Zel::String *\nhi\n");
    // Label inherits String's dump, so the header names Zel::String and not Label.
    EXPECT_EQ(dumpOf(&label), "@ class Zel::String *\ntag\n");
    EXPECT_EQ(dumpOf(&counter), "@ class Counter *\n");
}

TEST(Dump, RecordsCopyThePointer)
{
    String text("x");
    ZELDump first(&text);
    ZELDump second;
    // Copy construction and assignment carry the pointer, so the third record still dumps text.
    second = first;
    ZELDump third(second);
    std::ostringstream out;
    third.dump(out);
    EXPECT_EQ(out.str(), "@ class Zel::String *\nx\n");
}

TEST(ExcludeFromDump, PassesToCopiesAndThroughAssignment)
{
    String marked("a");
    EXPECT_FALSE(marked.excludedFromDump());
    marked.excludeFromDump();

    String copied(marked);
    EXPECT_TRUE(copied.excludedFromDump());

    String assigned("b");
    assigned = marked;
    EXPECT_TRUE(assigned.excludedFromDump());

    String plain("c");
    // Assigning from an unmarked String clears the flag again.
    marked = plain;
    EXPECT_FALSE(marked.excludedFromDump());
}

TEST(Identification, VersionProductAndCopyright)
{
    EXPECT_STREQ(Zel::version(), "3, 0, 0, 0");
    EXPECT_STREQ(Zel::semanticVersion(), ZEL_VERSION_STRING);
    EXPECT_STREQ(Zel::semanticVersion(), "3.0.0");
    static_assert(ZEL_VERSION == 30000 && ZEL_VERSION_MAJOR == 3, "the version macros");

    const std::string product = Zel::product();
    EXPECT_FALSE(product.empty());
    EXPECT_EQ(product.find('\n'), std::string::npos);

    const std::string copyright = Zel::copyright();
    ASSERT_FALSE(copyright.empty());
    EXPECT_EQ(copyright.back(), '\n');
    const auto firstEnd = copyright.find('\n');
    EXPECT_NE(firstEnd, copyright.size() - 1) << "two lines";
    EXPECT_EQ(copyright.find('\n', firstEnd + 1), copyright.size() - 1);
}

TEST(Initialize, SetsTheFlag)
{
    ZELBase::initialize();
    EXPECT_TRUE(ZELBase::_bInitialised);
}

}  // namespace

namespace {

TEST(LogHook, SettingAHandlerReturnsTheOneItReplaces)
{
    // setLogHandler returns the handler it replaces, and passing nullptr clears it.
    EXPECT_FALSE(Zel::setLogHandler(nullptr));  // none by default
    int calls = 0;
    Zel::setLogHandler([&calls](Zel::LogLevel, const char*, const char*) { ++calls; });
    Zel::LogHandler replaced = Zel::setLogHandler(nullptr);
    ASSERT_TRUE(replaced);
    // The returned copy still calls the lambda after it has been replaced.
    replaced(Zel::LogLevel::info, "core", "called through the returned copy");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(Zel::setLogHandler(nullptr));

    EXPECT_STREQ(Zel::logLevelName(Zel::LogLevel::info), "info");
    EXPECT_STREQ(Zel::logLevelName(Zel::LogLevel::warning), "warning");
    EXPECT_STREQ(Zel::logLevelName(Zel::LogLevel::error), "error");
}

}  // namespace
