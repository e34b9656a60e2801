#pragma once

#include <QString>

// How far a long run is, shown on the program's entry in the desktop's task bar or dock where
// the desktop offers it (the launcher-entry signal that KDE Plasma, the Ubuntu dock and
// others read on the session bus). Elsewhere it does nothing.

namespace twinfold {

class TaskBarProgress {
  public:
    // `desktopFile` names the program's desktop entry ("twinfold.desktop").
    explicit TaskBarProgress(QString desktopFile);

    // 0 to 100 shows the progress; a negative value takes it away.
    void Show(int percent);

  private:
    QString m_application;
    int m_shown = -1;
};

}  // namespace twinfold
