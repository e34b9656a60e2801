#include "ui/jobpage/LogView.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>

namespace twinfold {

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("RichEdit_Log"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void LogView::AppendLine(const QString& line, bool error) {
    m_pending.push_back({line, error});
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
    return static_cast<int>(m_lines);
}

}  // namespace twinfold
