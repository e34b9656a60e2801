/*
 * Checks the packing of dates into 32-bit DOS values, their order, their conversion to and from
 * Unix time under several time zones, and their text forms. Two helpers supply the reference
 * values: one builds the packed bits by hand, the other gives Unix seconds whatever the zone.
 * Tests that depend on local time use the fixture, which starts each of them in UTC. A change of
 * TZ must be followed by a reset of the cached offset, so tests switch zones through UseZone.
 */
#include "platform/DosDateTime.h"

#include <cstdlib>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace twinfold {
namespace {

// Runs each test in a fixed time zone and gives the previous one back afterwards.
class DosDateTimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // An unset TZ and an empty one mean different things, so the flag records which it was and
        // TearDown can unset it again.
        m_hadTz = tz != nullptr;
        if (m_hadTz) m_oldTz = tz;
        UseZone("UTC0");
    }
    void TearDown() override {
        if (m_hadTz) {
            setenv("TZ", m_oldTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // Without this, an offset cached under the test's zone could outlive it and reach a later
        // test.
        ResetLocalTimeZoneCache();
    }
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        ResetLocalTimeZoneCache();
    }

  private:
    bool m_hadTz = false;
    std::string m_oldTz;
};

// timegm reads the fields as UTC and ignores TZ, so expected times stay the same after UseZone.
// struct tm counts years from 1900 and months from 0.
time_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// Packs without calling PackDosDateTime, so the two can be compared. From the top: 7 bits of year
// since 1980, 4 of month, 5 of day, 5 of hour, 6 of minute, 5 of second halved. 1980-01-01
// 00:00:00 gives a date of (1 << 5) | 1 = 33, so 0x00210000. Nothing is masked: a field out of
// range would spill into its neighbour.
int32_t Expected(int year, int month, int day, int hour, int minute, int second) {
    const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (month << 5) | day;
    const uint32_t time = (hour << 11) | (minute << 5) | (second / 2);
    return static_cast<int32_t>((date << 16) | time);
}

TEST_F(DosDateTimeTest, PacksAndUnpacksEveryField) {
    // Seconds are even because an odd one would not survive the halving. 2107 is the last year
    // that 7 bits can hold (1980 + 127).
    const DosDateTimeParts cases[] = {
        {1980, 1, 1, 0, 0, 0},   {2024, 12, 31, 23, 59, 58}, {2000, 2, 29, 12, 30, 30},
        {2043, 6, 15, 7, 8, 10}, {2044, 1, 1, 0, 0, 0},      {2107, 12, 31, 23, 59, 58},
    };
    for (const DosDateTimeParts& p : cases) {
        const int32_t dos = PackDosDateTime(p);
        EXPECT_EQ(dos, Expected(p.year, p.month, p.day, p.hour, p.minute, p.second));
        const DosDateTimeParts back = UnpackDosDateTime(dos);
        EXPECT_EQ(back.year, p.year);
        EXPECT_EQ(back.month, p.month);
        EXPECT_EQ(back.day, p.day);
        EXPECT_EQ(back.hour, p.hour);
        EXPECT_EQ(back.minute, p.minute);
        EXPECT_EQ(back.second, p.second);
    }
}

TEST_F(DosDateTimeTest, OrdersAsUnsignedValues) {
    // Ascending times, across the year (2044) from which the top bit is set.
    const int32_t ascending[] = {
        Expected(1980, 1, 1, 0, 0, 0),      Expected(2020, 5, 1, 12, 0, 0),
        Expected(2043, 12, 31, 23, 59, 58), Expected(2044, 1, 1, 0, 0, 0),
        Expected(2050, 6, 27, 8, 0, 0),     Expected(2107, 12, 31, 23, 59, 58),
    };
    EXPECT_LT(ascending[3], 0) << "2044 sets the top bit";
    // Compares each pair in both orders, and each value with itself. A signed comparison would put
    // 2044 and later before 1980.
    for (size_t i = 0; i < std::size(ascending); ++i) {
        for (size_t j = 0; j < std::size(ascending); ++j) {
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(CompareDosDateTimes(ascending[i], ascending[j]), expected) << i << " " << j;
        }
    }
    const time_t y2050 = UtcSeconds(2050, 6, 27, 8, 0, 0);
    EXPECT_EQ(DosDateTimeFromUnix(y2050), ascending[4]);
    EXPECT_EQ(UnixFromDosDateTime(ascending[4]), y2050);
    EXPECT_EQ(FormatDosDateTimeIso(ascending[4]), "2050-06-27T08:00:00");
}

TEST_F(DosDateTimeTest, ConvertsLocalTimeBothWays) {
    const time_t t = UtcSeconds(2024, 12, 31, 23, 59, 58);
    const int32_t dos = DosDateTimeFromUnix(t);
    EXPECT_EQ(dos, Expected(2024, 12, 31, 23, 59, 58));
    EXPECT_EQ(UnixFromDosDateTime(dos), t);

    UseZone("JST-9");
    // POSIX zone strings count hours west of UTC, so "JST-9" lies nine hours east: 23:59:58 on New
    // Year's Eve becomes 08:59:58 on 1 January.
    EXPECT_EQ(DosDateTimeFromUnix(t), Expected(2025, 1, 1, 8, 59, 58));
    EXPECT_EQ(UnixFromDosDateTime(Expected(2025, 1, 1, 8, 59, 58)), t);
}

TEST_F(DosDateTimeTest, ResolvesTwoSecondSteps) {
    const time_t even = UtcSeconds(2021, 5, 6, 10, 0, 0);
    EXPECT_EQ(DosDateTimeFromUnix(even), DosDateTimeFromUnix(even + 1));
    // Halved seconds fill the lowest bits, so two seconds more add exactly 1 to the packed value.
    EXPECT_EQ(DosDateTimeFromUnix(even + 2), DosDateTimeFromUnix(even) + 1);
    // 09:59:59 rounds down to 58, not up to the next minute.
    EXPECT_EQ(DosDateTimeFromUnix(even - 1), Expected(2021, 5, 6, 9, 59, 58));
    EXPECT_EQ(UnixFromDosDateTime(DosDateTimeFromUnix(even + 1)), even);
}

TEST_F(DosDateTimeTest, ClampsOutsideTheDosRange) {
    const int32_t first = Expected(1980, 1, 1, 0, 0, 0);
    const int32_t last = Expected(2107, 12, 31, 23, 59, 58);
    EXPECT_EQ(DosDateTimeFromUnix(0), first);
    EXPECT_EQ(DosDateTimeFromUnix(UtcSeconds(1979, 12, 31, 23, 59, 59)), first);
    EXPECT_EQ(DosDateTimeFromUnix(-86400), first);
    EXPECT_EQ(DosDateTimeFromUnix(UtcSeconds(1980, 1, 1, 0, 0, 0)), first);
    // Still inside the range: 59 becomes 58 by halving, which happens to equal the upper limit.
    // The clamp itself starts with 2108.
    EXPECT_EQ(DosDateTimeFromUnix(UtcSeconds(2107, 12, 31, 23, 59, 59)), last);
    EXPECT_EQ(DosDateTimeFromUnix(UtcSeconds(2108, 1, 1, 0, 0, 0)), last);
    EXPECT_EQ(DosDateTimeFromUnix(UtcSeconds(2300, 7, 1, 0, 0, 0)), last);
}

TEST_F(DosDateTimeTest, FollowsDaylightSavingChanges) {
    // Central European time; summer time starts 2024-03-31 01:00 UTC, ends 2024-10-27 01:00.
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const time_t springSwitch = UtcSeconds(2024, 3, 31, 1, 0, 0);
    EXPECT_EQ(DosDateTimeFromUnix(springSwitch - 2), Expected(2024, 3, 31, 1, 59, 58));
    // Local clocks jump from 01:59:58 to 03:00:00, so the hour from 02:00 does not exist that day.
    EXPECT_EQ(DosDateTimeFromUnix(springSwitch), Expected(2024, 3, 31, 3, 0, 0));
    EXPECT_EQ(UnixFromDosDateTime(Expected(2024, 3, 31, 3, 0, 0)), springSwitch);
    EXPECT_EQ(UnixFromDosDateTime(Expected(2024, 7, 1, 14, 0, 0)),
              UtcSeconds(2024, 7, 1, 12, 0, 0));
    EXPECT_EQ(UnixFromDosDateTime(Expected(2024, 12, 1, 14, 0, 0)),
              UtcSeconds(2024, 12, 1, 13, 0, 0));

    const time_t autumnSwitch = UtcSeconds(2024, 10, 27, 1, 0, 0);
    EXPECT_EQ(DosDateTimeFromUnix(autumnSwitch - 2), Expected(2024, 10, 27, 2, 59, 58));
    // Two seconds later the packed value is lower, because 02:00 to 02:59 happens twice. Such a
    // value fits two Unix times, and only the direction from Unix time is checked here.
    EXPECT_EQ(DosDateTimeFromUnix(autumnSwitch), Expected(2024, 10, 27, 2, 0, 0));
}

TEST_F(DosDateTimeTest, AgreesWithLocaltimeAcrossZoneChanges) {
    // Conversions reuse the last offset within a quarter hour; walk both switches of a year
    // in uneven steps and compare every value with a fresh localtime_r.
    UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
    for (time_t start : {UtcSeconds(2024, 3, 30, 22, 0, 0), UtcSeconds(2024, 10, 26, 22, 0, 0)}) {
        // Each walk covers six hours with the switch three hours in. 53 does not divide the 900
        // seconds of a quarter hour, so samples fall at shifting places within it, on odd and even
        // seconds alike.
        for (time_t t = start; t < start + 6 * 3600; t += 53) {
            struct tm local {};
            localtime_r(&t, &local);
            EXPECT_EQ(DosDateTimeFromUnix(t),
                      Expected(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                               local.tm_min, local.tm_sec))
                << "at " << t;
        }
    }
}

}  // namespace
}  // namespace twinfold

namespace twinfold {
namespace {

TEST(DosDateTimeText, ParsesTheEditorsForm) {
    struct Case {
        const char* text;
        bool valid;
        DosDateTimeParts parts;
    } cases[] = {
        {"12-31-2024 23:59", true, {2024, 12, 31, 23, 59, 0}},
        {"12/31/2024 23:59", true, {2024, 12, 31, 23, 59, 0}},
        {"02-29-2024 00:00", true, {2024, 2, 29, 0, 0, 0}},
        {"01-01-1980 00:00", true, {1980, 1, 1, 0, 0, 0}},
        {"02-29-2023 00:00", false, {}},
        {"13-01-2024 00:00", false, {}},
        {"04-31-2024 00:00", false, {}},
        {"00-10-2024 00:00", false, {}},
        {"12-31-2024 24:00", false, {}},
        {"12-31-2024 23:60", false, {}},
        {"12-31-1979 23:59", false, {}},
        {"12-31-2108 23:59", false, {}},
        {"1-31-2024 23:59", false, {}},
        {"12-31-2024", false, {}},
        {"12-31-2024 23:59 ", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // 7 is a marker: a rejected text must leave the output as it was.
        int32_t dos = 7;
        EXPECT_EQ(ParseDosDateTimeText(c.text, dos), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(dos, PackDosDateTime(c.parts)) << c.text;
        } else {
            EXPECT_EQ(dos, 7) << c.text;
        }
    }
    EXPECT_EQ(FormatDosDateTimeIso(PackDosDateTime({2024, 6, 1, 9, 5, 58})), "2024-06-01T09:05:58");
}

TEST(DosDateTimeText, ValuesThatNameNoTimeConvertToMinusOne) {
    // These fields are wrong as dates but still fit their bits, such as month 13 in 4 bits or
    // minute 60 in 6, so packing keeps them and the conversion has to notice.
    for (const DosDateTimeParts& p :
         {DosDateTimeParts{2023, 2, 29, 0, 0, 0}, DosDateTimeParts{2024, 13, 1, 0, 0, 0},
          DosDateTimeParts{2024, 0, 1, 0, 0, 0}, DosDateTimeParts{2024, 1, 0, 0, 0, 0},
          DosDateTimeParts{2024, 1, 1, 24, 0, 0}, DosDateTimeParts{2024, 1, 1, 0, 60, 0}}) {
        EXPECT_EQ(UnixFromDosDateTime(PackDosDateTime(p)), -1)
            << p.year << "-" << p.month << "-" << p.day << " " << p.hour << ":" << p.minute;
    }
    // With all bits set, the value reads as month 15, hour 31 and minute 63. As a result, -1
    // cannot be mistaken for a real time, because DOS dates start in 1980, long after 1970.
    EXPECT_EQ(UnixFromDosDateTime(-1), -1);
}

}  // namespace
}  // namespace twinfold
