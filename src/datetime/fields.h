// SPDX-License-Identifier: Apache-2.0
// Reading the fields of a Date or a Time from a text through a mask, and
// writing them into the field texts of a mask. Shared by Date, Time and
// Timestamp; built on their public accessors, so the setters' range checks
// hold for every field read.
#ifndef ZEL_SRC_DATETIME_FIELDS_H
#define ZEL_SRC_DATETIME_FIELDS_H

#include <zel/datetime.h>

#include "datetime/mask_fields.h"

#include <cstdint>

namespace Zel::detail {

/// Reads the Y, M and D fields into `date`, one by one: callers read into a
/// scratch date, so that a failure leaves the target as it was.
void readDate(Date& date, MaskReader& reader);
/// The texts of the Y, M and D fields of a mask being written.
void addDateFields(const Date& date, FieldTexts& texts, const MaskLetters& letters);
/// The Y, M and D fields of a mask whose letters say `dateOfDigits` or
/// `timestampOfDigits`, for `FieldTexts::digitsInto`: three, into `fields`.
void dateDigitFields(const Date& date, const MaskLetters& letters, DigitField* fields);

/// Reads the H, N and seconds fields into `time`, one by one. With
/// `twelveHourClock`, a mask without H reads the hour from h and P.
void readTime(Time& time, MaskReader& reader, bool twelveHourClock);
/// The texts of the hour (H, or h when `twelveHourClock` allows it), minute
/// and seconds fields of a mask being written.
void addTimeFields(const Time& time, FieldTexts& texts, const MaskLetters& letters, bool twelveHourClock);

/// The days from 1 January 1970 to `date`; throws DateTimeException 1 when
/// its year, month or day is 0.
std::int64_t dayNumberOf(const Date& date);
/// Sets `date` to the day `days` days from 1 January 1970; throws 1 when
/// that day lies outside the years 1790 to 9999, leaving `date` unchanged.
void setDayNumber(Date& date, std::int64_t days);
/// Sets `date` `months` months later, the day cut to the month's end;
/// throws 1 as `setDayNumber` does.
void addMonthsTo(Date& date, std::int64_t months);

/// True for `Time::UTC`, false for `Time::Local`; throws DateTimeException 1
/// for any other value.
bool isUtc(Time::Where where);

}  // namespace Zel::detail

#endif  // ZEL_SRC_DATETIME_FIELDS_H
