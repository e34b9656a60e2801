#pragma once

#include <array>
#include <string_view>

// Every picture the program shows, with the size it is painted at. The art generator paints
// exactly these (at 1x and 2x, except the animation), the resources embed them under their
// names, and a test loads each one. Names are looked up without regard to case, so no two may
// differ by case alone.

namespace twinfold::pictures {

// The resource type is the folder a picture sits in and says how it is stored.
inline constexpr std::string_view kJpg = "JPG";  // buttons and window pictures (JPEG, opaque)
inline constexpr std::string_view kPng = "PNG";  // small pictures with transparency
inline constexpr std::string_view kGif = "GIF";  // animations

struct PictureSpec {
    std::string_view type;
    std::string_view name;
    int width;
    int height;
};

// Picture buttons come in pairs: "<control>1" normal, "<control>2" under the mouse.
inline constexpr PictureSpec kAll[] = {
    // Main window: header, job bar and frame.
    {kJpg, "MainHeaderLeft", 420, 111},
    {kJpg, "MainHeaderMiddle", 32, 111},  // stretched across the header
    {kJpg, "MainHeaderRight", 23, 111},
    {kJpg, "JobBarMiddle", 32, 28},  // stretched under the job strip
    {kJpg, "JobBarEnd", 23, 28},
    {kJpg, "MainFrameLeft", 10, 32},    // stretched down the left edge
    {kJpg, "MainFrameRight", 19, 32},   // stretched down the right edge
    {kJpg, "MainFrameBottom", 32, 24},  // stretched along the bottom edge
    // Main window: menu buttons (on the header, top 39), window buttons (top 6), job bar.
    {kJpg, "jobbutton1", 75, 35},
    {kJpg, "jobbutton2", 75, 35},
    {kJpg, "actionbutton1", 77, 35},
    {kJpg, "actionbutton2", 77, 35},
    {kJpg, "viewbutton1", 69, 35},
    {kJpg, "viewbutton2", 69, 35},
    {kJpg, "toolsbutton1", 70, 35},
    {kJpg, "toolsbutton2", 70, 35},
    {kJpg, "HelpButton1", 83, 35},
    {kJpg, "HelpButton2", 83, 35},
    {kJpg, "MinBtn1", 22, 17},
    {kJpg, "MinBtn2", 22, 17},
    {kJpg, "BigBtn1", 22, 17},
    {kJpg, "BigBtn2", 22, 17},
    {kJpg, "CloseBtn1", 22, 17},
    {kJpg, "CloseBtn2", 22, 17},
    {kJpg, "bt_addtask1", 40, 28},
    {kJpg, "bt_addtask2", 40, 28},
    // Job buttons and page buttons: grey normal, blue selected. Captions are drawn over
    // them in white, centred from top 10.
    {kJpg, "IEB1", 126, 28},
    {kJpg, "IEB2", 126, 28},
    // Splash window, about box, updater.
    {kJpg, "Splash", 450, 250},
    {kJpg, "AboutBox", 490, 349},  // carries the about text; OK at kAboutOkButton
    {kJpg, "UpdateSide", 115, 229},
    // Dialog backgrounds: a title bar kDialogTitleHeight high with the close button at
    // (width - 29, 6), then a white body.
    {kJpg, "CreatTaskBack", 570, 550},
    {kJpg, "ChooseRoBack", 640, 440},
    {kJpg, "ChooseNetWorkBack", 619, 400},
    {kJpg, "OptionBack", 500, 385},
    {kJpg, "ScheduleBack", 488, 333},
    {kJpg, "PowerOffBack", 380, 160},
    // Close buttons of the dialogs' title bars.
    {kJpg, "SMCLoseBtn1", 22, 17},
    {kJpg, "SMCLoseBtn2", 22, 17},
    {kJpg, "CSMCLoseBtn1", 22, 17},
    {kJpg, "CSMCLoseBtn2", 22, 17},
    {kJpg, "OSMCLoseBtn1", 22, 17},
    {kJpg, "OSMCLoseBtn2", 22, 17},
    {kJpg, "RSMCLoseBtn1", 22, 17},
    {kJpg, "RSMCLoseBtn2", 22, 17},
    // Dialog buttons, on white.
    {kJpg, "Ok1", 66, 25},
    {kJpg, "Ok2", 66, 25},
    {kJpg, "Cancel1", 66, 25},
    {kJpg, "Cancel2", 66, 25},
    {kJpg, "apply1", 66, 25},
    {kJpg, "apply2", 66, 25},
    {kJpg, "Browse1", 75, 25},
    {kJpg, "Browse2", 75, 25},
    {kJpg, "MakeFolderButton1", 138, 25},
    {kJpg, "MakeFolderButton2", 138, 25},
    {kJpg, "CheckUpdateBtn1", 96, 25},
    {kJpg, "CheckUpdateBtn2", 96, 25},
    {kJpg, "AddScheduleBtn1", 80, 25},
    {kJpg, "AddScheduleBtn2", 80, 25},
    {kJpg, "RemoveScheduleBtn1", 80, 25},
    {kJpg, "RemoveScheduleBtn2", 80, 25},
    {kJpg, "ClearAllBtn1", 80, 25},
    {kJpg, "ClearAllBtn2", 80, 25},
    // Beside the job editor's pattern lists: add a row, remove the selected row.
    {kJpg, "AddRowBtn1", 20, 20},
    {kJpg, "AddRowBtn2", 20, 20},
    {kJpg, "RemoveRowBtn1", 20, 20},
    {kJpg, "RemoveRowBtn2", 20, 20},
    // Sync view actions, with a greyed form for a disabled button.
    {kJpg, "BitBtn_Analyze1", 90, 28},
    {kJpg, "BitBtn_Analyze2", 90, 28},
    {kJpg, "BitBtn_AnalyzeDisabled", 90, 28},
    {kJpg, "BitBtn_Sync1", 90, 28},
    {kJpg, "BitBtn_Sync2", 90, 28},
    {kJpg, "BitBtn_SyncDisabled", 90, 28},
    {kJpg, "BitBtn_cancel1", 90, 28},
    {kJpg, "BitBtn_cancel2", 90, 28},
    {kJpg, "BitBtn_cancelDisabled", 90, 28},
    // Sync view: the job's direction (0 both ways, 1 right to left, 2 left to right).
    {kPng, "SyncDirection0", 40, 25},
    {kPng, "SyncDirection1", 40, 25},
    {kPng, "SyncDirection2", 40, 25},
    // Results tree and legend (see kResultsTree for the indexes).
    {kPng, "TreeEmpty", 16, 16},
    {kPng, "TreeQuestion", 16, 16},
    {kPng, "TreeWarning", 16, 16},
    {kPng, "TreeFolder", 16, 16},
    {kPng, "TreeFile", 16, 16},
    {kPng, "TreeCanMoveHover", 16, 16},
    {kPng, "TreeCanMove", 16, 16},
    {kPng, "TreeMoveRightHover", 16, 16},
    {kPng, "TreeMoveRight", 16, 16},
    {kPng, "TreeCanMoveRightHover", 16, 16},
    {kPng, "TreeCanMoveRight", 16, 16},
    {kPng, "TreeMoveLeftHover", 16, 16},
    {kPng, "TreeMoveLeft", 16, 16},
    {kPng, "TreeCanMoveLeftHover", 16, 16},
    {kPng, "TreeCanMoveLeft", 16, 16},
    {kPng, "TreeSameHover", 16, 16},
    {kPng, "TreeSame", 16, 16},
    {kPng, "TreeDontMoveHover", 16, 16},
    {kPng, "TreeDontMove", 16, 16},
    {kPng, "TreeCantMoveHover", 16, 16},
    {kPng, "TreeCantMove", 16, 16},
    {kPng, "TreeFolderRightHover", 16, 16},
    {kPng, "TreeFolderRight", 16, 16},
    {kPng, "TreeFolderLeftHover", 16, 16},
    {kPng, "TreeFolderLeft", 16, 16},
    // Results tree: the marks of the last run's memory (see kRowMarks).
    {kPng, "MarkDeletedLeft", 16, 16},
    {kPng, "MarkDeletedRight", 16, 16},
    {kPng, "MarkConflict", 16, 16},
    {kPng, "MarkRenamed", 16, 16},
    // Network tree (see kNetworkTree).
    {kPng, "NetNetwork", 16, 16},
    {kPng, "NetComputer", 16, 16},
    {kPng, "NetFolder", 16, 16},
    {kPng, "NetFindComputer", 16, 16},
    // The program's icon.
    {kPng, "AppIcon", 64, 64},
    // The sync view's busy animation.
    {kGif, "Loding", 32, 32},
};

// The results tree's picture list by index. Each hover form sits just before its picture
// (5 before 6, ..., 23 before 24); file-type icons follow from index 25.
inline constexpr std::array<std::string_view, 25> kResultsTree = {
    "TreeEmpty",              // 0  side cells of rows without a direction
    "TreeQuestion",           // 1
    "TreeWarning",            // 2
    "TreeFolder",             // 3  folder rows
    "TreeFile",               // 4  files without a type icon
    "TreeCanMoveHover",       // 5
    "TreeCanMove",            // 6  "Can Move"
    "TreeMoveRightHover",     // 7
    "TreeMoveRight",          // 8  "Move To Left(Right)", to the right
    "TreeCanMoveRightHover",  // 9
    "TreeCanMoveRight",       // 10 "Can Move To Left(Right)", to the right
    "TreeMoveLeftHover",      // 11
    "TreeMoveLeft",           // 12 "Move To Left(Right)", to the left
    "TreeCanMoveLeftHover",   // 13
    "TreeCanMoveLeft",        // 14 "Can Move To Left(Right)", to the left
    "TreeSameHover",          // 15
    "TreeSame",               // 16 "The Same Comtent"
    "TreeDontMoveHover",      // 17
    "TreeDontMove",           // 18 "Don't Move"
    "TreeCantMoveHover",      // 19
    "TreeCantMove",           // 20 "Can't Move To Left(Right)"
    "TreeFolderRightHover",   // 21
    "TreeFolderRight",        // 22 folder and job rows, right side
    "TreeFolderLeftHover",    // 23
    "TreeFolderLeft",         // 24 folder and job rows, left side
};

// The mark pictures of results rows, by RowMark.
inline constexpr std::array<std::string_view, 4> kRowMarks = {
    "MarkDeletedLeft",   // deleted on the left since the last run
    "MarkDeletedRight",  // deleted on the right since the last run
    "MarkConflict",      // changed on both sides, one time two sizes, renamed both ways
    "MarkRenamed",       // renamed or moved on one side
};

// The network tree's picture list by index: the network, a computer, a folder or share, and
// a computer being searched (a server).
inline constexpr std::array<std::string_view, 4> kNetworkTree = {"NetNetwork", "NetComputer",
                                                                 "NetFolder", "NetFindComputer"};

// The sync view's direction picture by the job's SyncDirection.
inline constexpr std::array<std::string_view, 3> kSyncDirection = {
    "SyncDirection0", "SyncDirection1", "SyncDirection2"};

inline constexpr int kDialogTitleHeight = 30;

struct PicturePlace {
    int left;
    int top;
};

// Where the about box's buttons belong on its picture.
inline constexpr PicturePlace kAboutOkButton = {404, 310};
inline constexpr PicturePlace kAboutCloseButton = {461, 6};

}  // namespace twinfold::pictures
