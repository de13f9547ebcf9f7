// SPDX-License-Identifier: Apache-2.0
// Line ends of the two dump forms. Every class writes its dump once, as a
// template over the sink, and the sink decides how a line ends.
#ifndef ZEL_SRC_CORE_DUMP_H
#define ZEL_SRC_CORE_DUMP_H

#include <zel/socket.h>

#include <ostream>

namespace Zel::detail {

/// A stream line ends with std::endl: a newline and a flush.
inline void endDumpLine(std::ostream& out) { out << std::endl; }
/// A socket line ends with "\n" appended to the output buffer; nothing is sent.
inline void endDumpLine(Socket& out) { out << "\n"; }

/// Writes a dump made of its header line alone.
template <typename Sink>
void writeDumpHeader(Sink& out, const char* header)
{
    out << header;
    endDumpLine(out);
}

/// Writes a dump made of its header line and one line of fields.
template <typename Sink>
void writeDump(Sink& out, const char* header, const char* fields)
{
    writeDumpHeader(out, header);
    out << fields;
    endDumpLine(out);
}

}  // namespace Zel::detail

#endif  // ZEL_SRC_CORE_DUMP_H
