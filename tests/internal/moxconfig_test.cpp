// SPDX-License-Identifier: Apache-2.0
#include <zel/base.h>
#include <zel/string.h>

#include "core/moxconfig.h"

#include <gtest/gtest.h>

namespace {

TEST(Configuration, TheTable)
{
    // The table is expected to hold exactly three entries, 0 to 2, readable both as numbers and as
    // text, with instance() returning the same object on every call.
    EXPECT_EQ(Zel::GetMoxCLong(0), 0);
    EXPECT_EQ(Zel::GetMoxCLong(1), 1);
    EXPECT_EQ(Zel::GetMoxCLong(2), 1940);
    EXPECT_TRUE(Zel::GetMoxCString(0) == "YYYY-MM-DD");
    EXPECT_TRUE(Zel::GetMoxCString(1) == "HH:NN:SS");
    EXPECT_TRUE(Zel::GetMoxCString(2) == "YYYY-MM-DD HH:NN:SS");
    EXPECT_EQ(&Zel::MoxConfig::instance(), &Zel::MoxConfig::instance());
}

TEST(Configuration, CopiesAreTheCallersOwn)
{
    // The String returned is the caller's own copy, so appending to it leaves the table entry
    // unchanged.
    Zel::String mask = Zel::GetMoxCString(1);
    mask += "-changed";
    EXPECT_TRUE(Zel::GetMoxCString(1) == "HH:NN:SS");
}

TEST(Configuration, IndexOutOfRange)
{
    // -1 is below the table, 3 is one past its end and 1000 is far beyond; both getters are
    // expected to throw "Index out of range" with reason 0.
    for (Zel::Long index : {-1, 3, 1000}) {
        for (bool text : {false, true}) {
            SCOPED_TRACE(testing::Message() << index << (text ? " text" : " number"));
            try {
                if (text)
                    Zel::GetMoxCString(index);
                else
                    Zel::GetMoxCLong(index);
                ADD_FAILURE() << "nothing thrown";
            } catch (const Zel::Exception& e) {
                EXPECT_STREQ(e.name(), "Index out of range");
                EXPECT_EQ(e.reason(), 0);
            }
        }
    }
}

}  // namespace
