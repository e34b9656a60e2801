/*
 * Collects log lines and writes them to the document in one batch when control returns to the
 * event loop, so a burst of lines costs one edit block and one scroll. Reading the text or the
 * line count flushes first and so includes lines still waiting.
 */
#include "ui/ViewLog.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>

namespace twinfold {

TViewLog::TViewLog(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("RichEdit_Log"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

void TViewLog::AppendLine(const QString& line, bool error) {
    m_pending.push_back({line, error});
    if (!m_flushPosted) {
        m_flushPosted = true;
        QTimer::singleShot(0, this, &TViewLog::Flush);
    }
}

void TViewLog::Flush() {
    // Cleared even when nothing is pending: a read may already have flushed, and the next line
    // must be able to post again.
    m_flushPosted = false;
    if (m_pending.empty()) return;
    QTextCharFormat normal;
    normal.setForeground(palette().color(QPalette::Text));
    QTextCharFormat red;
    red.setForeground(QColor(Qt::red));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    const bool empty = document()->isEmpty();
    for (size_t i = 0; i < m_pending.size(); ++i) {
        // An empty document already has one block, which takes the first line without a break.
        if (i > 0 || !empty) cursor.insertBlock();
        cursor.insertText(m_pending[i].text, m_pending[i].error ? red : normal);
    }
    cursor.endEditBlock();
    m_pending.clear();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString TViewLog::Text() {
    Flush();
    return toPlainText();
}

int TViewLog::LineCount() {
    Flush();
    return document()->isEmpty() ? 0 : document()->blockCount();
}

}  // namespace twinfold
