#pragma once

#include <QWidget>

class QMouseEvent;
class QPaintEvent;

namespace twinfold {

// A small arrow at one end of the job strip, shown while jobs lie out of sight on its side;
// a click brings the next of them into view. The keyboard reaches those jobs with Ctrl+Tab.
class StripArrow final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kWidth = 14;

    StripArrow(bool pointsLeft, QWidget* parent);

  signals:
    void Clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool m_pointsLeft;
};

}  // namespace twinfold
