// SPDX-License-Identifier: Apache-2.0
// The dump of an object as text, for tests.
#ifndef ZEL_TESTS_SUPPORT_DUMPS_H
#define ZEL_TESTS_SUPPORT_DUMPS_H

#include <zel/base.h>

#include <sstream>
#include <string>

namespace zeltest {

/// What `object` writes when dumped to a stream.
inline std::string dumpOf(Zel::ZELBase* object)
{
    std::ostringstream out;
    Zel::ZELDump(object).dump(out);
    return out.str();
}

}  // namespace zeltest

#endif  // ZEL_TESTS_SUPPORT_DUMPS_H
