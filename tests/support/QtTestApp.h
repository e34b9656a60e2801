#pragma once

class QApplication;

namespace twinfold::test {

// The one QApplication of a GUI test run, on the offscreen platform unless QT_QPA_PLATFORM
// names another. Made on first use and never destroyed: tearing it down among the exit-time
// statics crashes in Qt's input-device list, which is gone by then.
QApplication& TestApp();

}  // namespace twinfold::test
