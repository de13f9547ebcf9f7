// SPDX-License-Identifier: Apache-2.0
#include <zel/collection.h>
#include <zel/database.h>
#include <zel/datetime.h>
#include <zel/socket.h>
#include <zel/string.h>
#include <zel/xml.h>

#include "support/reasons.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <type_traits>

namespace {

using Zel::Exception;

// Reaches the protected constructors the way an application's own exception
// class would.
class Named : public Exception {
public:
    // These constructors are protected, so Named exposes them and message() for the tests.
    Named(const char* name, Zel::Long reason) : Exception(name, reason) {}
    Named(const char* name, Zel::Long reason, const char* message) : Exception(name, reason, message) {}
    using Exception::message;
};

TEST(Exception, NameOfSixtyThreeCharactersIsStoredWhole)
{
    // 63 characters is the longest name stored whole; what() gives "name (reason N)".
    const std::string name(63, 'n');
    Named e(name.c_str(), 9);
    EXPECT_EQ(name, e.name());
    EXPECT_EQ(e.reason(), 9);
    EXPECT_EQ(e.what(), name + " (reason 9)");
}

TEST(Exception, NameOfSixtyFourCharactersIsRefused)
{
    const std::string name(64, 'n');
    // Catching Named first shows that a 64-character name makes the constructor throw a plain
    // Exception with its own name and reason 0 instead.
    try {
        Named e(name.c_str(), 9);
        FAIL() << "accepted a 64-character name";
    } catch (const Named&) {
        FAIL() << "the exception asked for was thrown";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.name(), "Exception Name Length Exceeded");
        EXPECT_EQ(e.reason(), 0);
        EXPECT_EQ(typeid(e), typeid(Exception));
        EXPECT_STREQ(e.what(), "Exception Name Length Exceeded (reason 0)");
    }
}

TEST(Exception, WhatIsOneLineOfNameReasonAndMessage)
{
    // With no message there is no colon; an empty message still adds ": "; a null name reads
    // "Exception" in what() while name() returns "".
    const struct {
        Named exception;
        const char* what;
        const char* message;
    } cases[] = {
        {Named("Mine", -3), "Mine (reason -3)", nullptr},
        {Named("Mine", 7, "the disk is full"), "Mine (reason 7): the disk is full", "the disk is full"},
        {Named("Mine", 7, ""), "Mine (reason 7): ", ""},
        {Named(nullptr, 1), "Exception (reason 1)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(c.exception.what(), c.what);
        EXPECT_STREQ(c.exception.message(), c.message);
    }
    EXPECT_STREQ(Named(nullptr, 1).name(), "");
}

// Every family the library throws, each raised by a real failure and caught
// as std::exception with its name, reason and message in what().
TEST(Exception, EveryFamilyIsCaughtAsAStandardException)
{
    Zel::Collectable item;
    Zel::Collection collection;
    // item is now a member, so the second addTail in the table fails with reason 1.
    collection.addTail(&item);
    Zel::Socket closed;
    const struct {
        zeltest::Failure failure;
        const char* what;
    } cases[] = {
        {zeltest::failureOf([] { Zel::String("toolong", 3); }), "StringException (reason 1): the text does not fit the fixed length"},
        {zeltest::failureOf([&] { collection.addTail(&item); }), "CollectionException (reason 1): the item is already a member of a collection"},
        {zeltest::failureOf([] { Zel::Date(2024, 13, 1); }), "DateTimeException (reason 1): a value out of range"},
        {zeltest::failureOf([] { Zel::XMLDoc doc("<a b></a>"); }), "XMLException (reason 206): an attribute without \"=\" and a quoted value"},
        {zeltest::failureOf([] { Zel::DB handle(static_cast<Zel::DBPoolMgr*>(nullptr)); }),
         "DBPoolException (reason 1): No connection manager given (a null pointer)"},
        {zeltest::failureOf([&] {
             Zel::String data;
             closed.close();
             closed.recv(data, 0);
         }),
         "SocketException (reason -1): the socket is not open"},
        {zeltest::failureOf([] { Zel::GetMoxCLong(3); }), "Index out of range (reason 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.failure.thrown);
        EXPECT_EQ(c.failure.what, c.what);
        // rfind at position 0 checks that what() begins with the name and reason.
        EXPECT_EQ(c.failure.what.rfind(c.failure.name + " (reason " + std::to_string(c.failure.reason) + ")", 0),
                  0u);
    }
    // deleteItem 0 takes the stack item out without deleting it.
    collection.remove(&item, 0);
}

// Each family's exception is caught by its own type, and a reason without a
// message still says in words what happened.
TEST(Exception, EachFamilyIsCaughtByItsType)
{
    Zel::Socket closed;
    closed.close();
    try {
        Zel::String data;
        closed.recv(data, 0);
        ADD_FAILURE() << "no exception";
    } catch (const Zel::SocketException& e) {
        EXPECT_EQ(e.reason(), -1);
        EXPECT_STREQ(e.message(), "the socket is not open");
    }
    try {
        Zel::XMLDoc doc("<a b='x></a>");
        ADD_FAILURE() << "no exception";
    } catch (const Zel::XMLException& e) {
        EXPECT_STREQ(e.what(), "XMLException (reason 207): an attribute value without its closing quote");
    }
    // A reason the family has no words for gives what() without a message.
    EXPECT_STREQ(Zel::DateTimeException(99).what(), "DateTimeException (reason 99)") << "no words for an unknown reason";
}

// The database exceptions carry the SQL state and native code beside the
// message; a state is at most five characters, and the pool's exception is
// a database exception too.
TEST(DatabaseException, CarriesMessageStateAndNativeCode)
{
    const Zel::DatabaseException plain("syntax error near FROM");
    // A message alone means reason -1, an empty state and native code 0; a null message stays
    // null.
    EXPECT_EQ(plain.reason(), -1);
    EXPECT_STREQ(plain.message(), "syntax error near FROM");
    EXPECT_STREQ(plain.what(), "DatabaseException (reason -1): syntax error near FROM");
    EXPECT_STREQ(plain.sqlState(), "");
    EXPECT_EQ(plain.nativeCode(), 0);
    EXPECT_EQ(Zel::DatabaseException(nullptr).message(), nullptr);

    const Zel::DatabaseException stateful(-6, "canceling statement", "HYT00-and-more", 57);
    const Zel::DatabaseException copy(stateful);
    // The state keeps its first five characters: "HYT00-and-more" becomes "HYT00", and the copy
    // keeps it along with the native code.
    EXPECT_STREQ(copy.sqlState(), "HYT00");
    EXPECT_EQ(copy.nativeCode(), 57);
    EXPECT_STREQ(copy.what(), "DatabaseException (reason -6): canceling statement");
    // A state shorter than five characters is kept whole.
    EXPECT_STREQ(Zel::DatabaseException(-1, "x", "08", 0).sqlState(), "08");

    try {
        throw Zel::DBPoolException(1, "password authentication failed", "28P01", 1);
    } catch (const Zel::DatabaseException& e) {
        EXPECT_STREQ(e.name(), "DBPoolException");
        EXPECT_EQ(e.reason(), 1);
        EXPECT_STREQ(e.sqlState(), "28P01");
        EXPECT_STREQ(e.what(), "DBPoolException (reason 1): password authentication failed");
    }
}

TEST(Exception, CopiesAndAssignmentsKeepNameReasonAndWhatAndNeverThrow)
{
    static_assert(std::is_base_of_v<std::exception, Exception>);
    static_assert(std::is_nothrow_copy_constructible_v<Zel::DBPoolException>);
    static_assert(std::is_nothrow_copy_assignable_v<Zel::DBPoolException>);
    Zel::DBPoolException first(1, "no room");
    Zel::DBPoolException second(first);
    Zel::DBPoolException third(2);
    // Assignment replaces reason 2 with the 1 from first, so both copies read the same.
    third = first;
    for (const Exception* e : {static_cast<const Exception*>(&second), static_cast<const Exception*>(&third)}) {
        EXPECT_STREQ(e->name(), "DBPoolException");
        EXPECT_EQ(e->reason(), 1);
        EXPECT_STREQ(e->what(), "DBPoolException (reason 1): no room");
    }
}

}  // namespace
