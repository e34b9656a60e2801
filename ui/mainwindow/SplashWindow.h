#pragma once

#include <QWidget>

namespace twinfold {

// The splash picture shown while the program reads its settings and jobs: borderless, above
// every other window, centred on the screen.
class SplashWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 450;
    static constexpr int kClientHeight = 250;

    explicit SplashWindow(QWidget* parent = nullptr);
};

}  // namespace twinfold
