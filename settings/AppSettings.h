#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstdint>

// What several windows of the program share: the settings record filled at start-up and a few
// small operations.

namespace twinfold {

class SettingsStore;

// The version compiled into the program; it stands for the installed version wherever the
// settings hold none.
inline constexpr char BuiltInVersion[] = "1.0.8.0";

// Value names in the key kTwinfoldSettingsKey.
inline constexpr char16_t kCheckUpdateValue[] = u"CheckUpdate";
inline constexpr char16_t kHelpUrlValue[] = u"HelpURL";
inline constexpr char16_t kHomePageValue[] = u"HomePage";
inline constexpr char16_t kLenUpValue[] = u"len_up";
inline constexpr char16_t kLenDownValue[] = u"len_down";
inline constexpr char16_t kVersionValue[] = u"Version";

// The vendor's web site, written as the defaults of "HomePage" and "HelpURL".
inline constexpr char16_t kVendorHomePage[] = u"https://www.twinfold.org/";
inline constexpr char16_t kVendorHelpPage[] = u"https://www.twinfold.org/help/";

// The settings of the whole program. Until ReadSettings has run every field is empty, zero or
// false.
struct StoredSettings {
    bool CheckUpdate = false;  // look for a newer version at every start
    QString HelpURL;
    QString HomePage;
    int32_t len_up = 0;
    int32_t len_down = 0;
    QString Version;  // BuiltInVersion once read
};

// The one record the program uses; filled once at start-up, then only CheckUpdate changes.
extern StoredSettings RegistryInfo;

// Fills the record from the program's settings key, creating the key when it is missing.
// Every value that is absent, or stored with another type than it should have, gets its
// default in the record and in the store. "Version" is neither read nor written here. When
// the key cannot be opened the record is left as it is and nothing is written.
void ReadSettings(SettingsStore& store, StoredSettings& info);
// The same on the user's settings and RegistryInfo.
void ReadSettings();

// The login name of the user the program runs as. On failure the text is left untouched and
// false is returned.
bool CurrentUserName(QString& name);

// Reads "MM-DD-YYYY hh:mm" by character position with the core's one reader of that form
// (ParseDosDateTimeText): month 1-2, day 4-5, year 7-10, hour 12-13, minute 15-16; the
// characters between them may be anything. The result carries the calendar fields as
// written, in UTC so that no daylight-saving gap can move or void them. Text that is not
// sixteen characters, whose groups are not decimal numbers, or that does not form a real
// date and time from 1980 to 2107 (what a filter bound can hold) gives an invalid QDateTime.
[[nodiscard]] QDateTime ParseDateTimeText(QStringView text);

// False when the name contains one of \ / : * ? > < |. An empty name is valid; so is a name
// with a double quotation mark.
[[nodiscard]] bool IsValidFileName(QStringView name);

}  // namespace twinfold
