/*
 * Turns a picture's base name into the words for its button by searching a small fixed table from
 * the top, and hands back the picture name when no entry matches.
 */
#include "ui/controls/ButtonNames.h"

#include <iterator>

namespace twinfold {

namespace {

// Both texts are UTF-16 literals, so a key can be viewed as a QStringView and compared without
// converting it.
struct ButtonName {
    const char16_t* picture;
    const char16_t* name;
};

// The captions the pictures show (art/ControlArt.cpp draws them), and the title-bar glyphs in
// words.
constexpr ButtonName kNames[] = {
    {u"jobbutton", u"Job"},
    {u"actionbutton", u"Action"},
    {u"viewbutton", u"View"},
    {u"toolsbutton", u"Tools"},
    {u"HelpButton", u"Help"},
    {u"MinBtn", u"Minimize"},
    {u"BigBtn", u"Maximize"},
    {u"CloseBtn", u"Close"},
    {u"SMCLoseBtn", u"Close"},
    {u"CSMCLoseBtn", u"Close"},
    {u"OSMCLoseBtn", u"Close"},
    {u"RSMCLoseBtn", u"Close"},
    {u"bt_addtask", u"Add new job"},
    {u"Ok", u"OK"},
    {u"apply", u"Apply"},
    {u"Cancel", u"Cancel"},
    {u"Browse", u"Browse"},
    {u"MakeFolderButton", u"Make New Folder"},
    {u"CheckUpdateBtn", u"Check Now"},
    {u"AddScheduleBtn", u"Add schedule"},
    {u"RemoveScheduleBtn", u"Remove schedule"},
    {u"ClearAllBtn", u"Clear All"},
    {u"AddRowBtn", u"Add row"},
    {u"RemoveRowBtn", u"Remove row"},
    {u"BitBtn_Analyze", u"Analyze"},
    {u"BitBtn_Sync", u"Sync"},
    {u"BitBtn_cancel", u"Cancel"},
};

}  // namespace

QString ButtonNameOfPicture(QStringView pictureName) {
    for (const ButtonName& entry : kNames) {
        // The comparison is case-sensitive, so a key must repeat the picture name exactly, odd
        // capitals as in SMCLoseBtn included.
        if (pictureName == QStringView(entry.picture)) return QString::fromUtf16(entry.name);
    }
    return pictureName.toString();
}

}  // namespace twinfold
