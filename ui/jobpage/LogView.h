#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <vector>

namespace twinfold {

// The view's read-only log: rich lines (failures in red) appended in batches. A line is
// buffered and the buffer is written as one edit when control returns to the event loop (or
// on Flush), so a run that logs a line per file costs one layout per batch rather than one
// per line; the plain-text layout only lays out what is shown. After each batch the log shows
// its end.
class LogView final : public QPlainTextEdit {
    Q_OBJECT

  public:
    explicit LogView(QWidget* parent = nullptr);

    void AppendLine(const QString& line, bool error = false);
    void Flush();

    // The text of every line, buffered ones included.
    [[nodiscard]] QString Text();
    [[nodiscard]] int LineCount();

  private:
    struct Line {
        QString text;
        bool error;
    };
    std::vector<Line> m_pending;
    bool m_flushPosted = false;
    size_t m_lines = 0;  // lines written to the document
};

}  // namespace twinfold
