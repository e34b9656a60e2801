#include "ui/jobpage/LogView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>

namespace twinfold {

namespace {

// The view keeps the last lines of a log, however long the runs; the run's journal keeps all.
constexpr int kMostLines = 10000;

}  // namespace

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("RichEdit_Log"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(kMostLines);
}

void LogView::AppendLine(const QString& line, bool error) {
    m_pending.push_back({line, error});
    // Lines that would be dropped as soon as they are shown are dropped before: a run that
    // logs faster than the view takes its batches holds no more than twice the view's lines.
    if (m_pending.size() >= 2 * static_cast<size_t>(kMostLines))
        m_pending.erase(m_pending.begin(), m_pending.end() - kMostLines);
    if (!m_flushPosted) {
        m_flushPosted = true;
        QTimer::singleShot(0, this, &LogView::Flush);
    }
}

void LogView::Flush() {
    m_flushPosted = false;
    if (m_pending.empty()) return;
    QTextCharFormat normal;
    normal.setForeground(palette().color(QPalette::Text));
    QTextCharFormat red;
    red.setForeground(QColor(Qt::red));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // Neighbouring lines of one colour go in as one text: a line break in it starts a new
    // block, and one insertion costs far less than one per line.
    QString run;
    size_t runLines = 0;
    bool runError = m_pending.front().error;
    const auto insertRun = [&] {
        if (m_lines > 0) cursor.insertBlock();
        cursor.insertText(run, runError ? red : normal);
        m_lines += runLines;
        run.clear();
        runLines = 0;
    };
    for (const Line& line : m_pending) {
        if (line.error != runError) {
            insertRun();
            runError = line.error;
        }
        if (runLines++ > 0) run += u'\n';
        run += line.text;
    }
    insertRun();
    cursor.endEditBlock();
    m_pending.clear();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString LogView::Text() {
    Flush();
    return toPlainText();
}

int LogView::LineCount() {
    Flush();
    return m_lines > 0 ? document()->blockCount() : 0;
}

}  // namespace twinfold
