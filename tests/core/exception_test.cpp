#include <zel/base.h>

#include "core/internal_exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Zel::Exception;

// Reaches the protected constructor the way an application's own exception
// class would.
class Named : public Exception {
public:
    Named(const char* name, Zel::Long reason) : Exception(name, reason) {}
};

TEST(Exception, NameOfSixtyThreeCharactersIsStoredWhole)
{
    const std::string name(63, 'n');
    Named e(name.c_str(), 9);
    EXPECT_EQ(name, e.name());
    EXPECT_EQ(e.reason(), 9);
}

TEST(Exception, NameOfSixtyFourCharactersIsRefused)
{
    const std::string name(64, 'n');
    try {
        Named e(name.c_str(), 9);
        FAIL() << "accepted a 64-character name";
    } catch (const Named&) {
        FAIL() << "the exception asked for was thrown";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.name(), "Exception Name Length Exceeded");
        EXPECT_EQ(e.reason(), 0);
        EXPECT_EQ(typeid(e), typeid(Exception));
    }
}

TEST(Exception, NullNameIsEmpty)
{
    Named e(nullptr, 1);
    EXPECT_STREQ(e.name(), "");
}

TEST(Exception, EveryFamilyIsCaughtAsException)
{
    struct Case {
        void (*raise)();
        const char* name;
        Zel::Long reason;
    };
    const Case cases[] = {
        {[] { throw Zel::StringException(3); }, "StringException", 3},
        {[] { throw Zel::CollectionException(2); }, "CollectionException", 2},
        {[] { throw Zel::DateTimeException(4); }, "DateTimeException", 4},
        {[] { throw Zel::XMLException(5); }, "XMLException", 5},
        {[] { throw Zel::DBPoolException(1); }, "DBPoolException", 1},
        {[] { throw Zel::SocketException(10061); }, "SocketException", 10061},
        {[] { throw Zel::DatabaseException("no such table"); }, "DatabaseException", -1},
        {[] { Zel::throwException("Index out of range", 0); }, "Index out of range", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            ADD_FAILURE() << "nothing thrown";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.name(), c.name);
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
}

TEST(Exception, DatabaseExceptionCarriesItsMessage)
{
    Zel::DatabaseException original("syntax error near FROM");
    Zel::DatabaseException copy(original);
    EXPECT_EQ(copy.reason(), -1);
    EXPECT_STREQ(copy.message(), "syntax error near FROM");
    EXPECT_NE(copy.message(), original.message()) << "the copy holds its own text";
}

TEST(Exception, CopiesAndAssignmentsKeepNameAndReason)
{
    Zel::StringException first(1);
    Zel::StringException second(first);
    Zel::StringException third(2);
    third = first;
    for (const Exception* e : {static_cast<const Exception*>(&second), static_cast<const Exception*>(&third)}) {
        EXPECT_STREQ(e->name(), "StringException");
        EXPECT_EQ(e->reason(), 1);
    }
}

}  // namespace
