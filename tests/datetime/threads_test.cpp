// SPDX-License-Identifier: Apache-2.0
// Several threads writing and reading dates through the same and through
// different masks at once: the masks are scanned once for the whole
// process, and a Date keeps a pointer to its mask.
#include <zel/datetime.h>

#include "support/strings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Zel::Date;
using Zel::String;
using zeltest::textOf;

constexpr int threadCount = 4;
// More masks than the process keeps for all threads, so that some threads
// scan the last ones for each use.
constexpr int maskCount = 400;

std::string maskNumbered(int n) { return std::to_string(n) + "_YYYY/MM/DD"; }

// Each thread takes the masks in an order of its own, so that threads meet
// new masks at the same moment; a failure records the mask it happened on.
void writeAndReadBack(int thread, std::string& failure)
{
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < maskCount; ++i) {
            const int n = (i * 7 + thread * 101) % maskCount;
            const String mask(maskNumbered(n).c_str());
            const Date date(1790 + (n + thread) % 248, 1 + n % 12, 1 + n % 28);
            char expected[64];
            std::snprintf(expected, sizeof expected, "%d_%04d/%02d/%02d", n, int(date.year()), int(date.month()),
                          int(date.day()));
            const String text = date.format(mask);
            Date read(text, mask);
            const Date copy(read);  // keeps the mask, shared or its own
            read = text;  // through the kept mask
            if (textOf(text) != expected || copy.year() != date.year() || copy.month() != date.month() ||
                copy.day() != date.day() || read.year() != date.year()) {
                failure = maskNumbered(n);
                return;
            }
        }
    }
}

TEST(DateTimeThreads, MasksMetByManyThreadsAtOnce)
{
    std::vector<std::string> failures(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) threads.emplace_back(writeAndReadBack, t, std::ref(failures[t]));
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < threadCount; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

}  // namespace
