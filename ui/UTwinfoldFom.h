#pragma once

#include <QWidget>

namespace twinfold {

// The main window: borderless, drawn from pictures, with a fixed client area.
class TTwinfoldFom : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 892;
    static constexpr int kClientHeight = 759;

    explicit TTwinfoldFom(QWidget* parent = nullptr);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    bool m_centred = false;
};

}  // namespace twinfold
