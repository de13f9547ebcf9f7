// SPDX-License-Identifier: Apache-2.0
#include "db/odbcenvironment.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Zel::ODBCEnvironment;

TEST(ODBCEnvironment, IsBuiltAtLoadWithAValidHandle)
{
    // The shared instance already exists when the test runs, with a non-null handle.
    const ODBCEnvironment& environment = ODBCEnvironment::instance();
    EXPECT_TRUE(environment.isValid());
    EXPECT_NE(environment.handle(), nullptr);
}

TEST(ODBCEnvironment, DumpShowsTheHeaderAlone)
{
    std::ostringstream out;
    Zel::ZELDump(&ODBCEnvironment::instance()).dump(out);
    // The dump is expected to show only the header line, with the class name and a pointer marker.
    EXPECT_EQ(out.str(), "@ class Zel::ODBCEnvironment *\n");
}

TEST(ODBCEnvironment, ASecondEnvironmentIsIndependent)
{
    ODBCEnvironment second;
    EXPECT_TRUE(second.isValid());
    // A separately constructed environment gets a handle of its own.
    EXPECT_NE(second.handle(), ODBCEnvironment::instance().handle());
}

}  // namespace
