// SPDX-License-Identifier: Apache-2.0
// libzel: everything. Includes the header of every family.
#ifndef ZEL_ZEL_H
#define ZEL_ZEL_H

#include <zel/base.h>
#include <zel/collection.h>
#include <zel/database.h>
#include <zel/datetime.h>
#include <zel/profile.h>
#include <zel/socket.h>
#include <zel/string.h>
#include <zel/sync.h>
#include <zel/xml.h>

#endif  // ZEL_ZEL_H
