#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "jobs/Job.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class QWidget;

// The boxes of the job editor and the job values they show: the one table that both loading
// (job into boxes) and storing (boxes into job, on OK or Apply) walk. A box is bound to its
// value once, by one call that gives both directions, so no box can be loaded and then
// forgotten when the job is stored.

namespace twinfold {

class PeriodNumberBox;

class JobEditorFields {
  public:
    // Why a box cannot be stored, and the box the user puts it right in.
    struct Refusal {
        QString message;
        QWidget* box = nullptr;
    };

    // A text as typed.
    void Text(QLineEdit* edit, std::string Job::*value);
    // "Synchronize" stores 0; "Backup" 2 (it has no list of its own to choose 1 from).
    void Direction(QRadioButton* synchronize, QRadioButton* backup, int32_t Job::*value);
    // A check box: 1 ticked, 0 cleared; loaded ticked exactly when the value is 1.
    void Flag(QCheckBox* box, int32_t Job::*value);
    // A size bound in bytes: a check box, a number of at most 9999 and its unit (B, KB, MB).
    // Cleared stores -1; ticked without a number keeps what the job had. group: the caption
    // of the filter group, for a message.
    void Size(QCheckBox* box, QLineEdit* number, QComboBox* unit, int64_t Job::*value,
              const QString& group);
    // A time bound as a packed DOS date-time, typed MM-DD-YYYY hh:mm. Cleared stores -1.
    void Time(QCheckBox* box, QLineEdit* time, int32_t Job::*value, const QString& group);
    // A pattern list, one pattern per row of the value column; blank rows are dropped.
    void Patterns(QTableWidget* list, std::vector<std::string> Job::*value);
    // One of a list of choices, stored as its place in the list; a value the list does not
    // hold shows the first choice and is kept unless another one is chosen.
    void Choice(QComboBox* list, int32_t Job::*value);
    // A period number; an empty box stores -1. caption names the box in a message.
    void Period(PeriodNumberBox* box, int32_t Job::*value, const QString& caption);

    // Every bound box shows its value of the job.
    void Load(const Job& job) const;
    // Every bound box into the job, in the order they were bound; stops at the first box that
    // cannot be stored and says why (the job is then partly written: store into a copy).
    [[nodiscard]] std::optional<Refusal> Store(Job& job) const;

  private:
    struct Field {
        std::function<void(const Job&)> load;
        std::function<std::optional<Refusal>(Job&)> store;
    };
    std::vector<Field> m_fields;
};

// A row of a pattern list, its text in the value column (the key column is not edited).
void AppendPatternRow(QTableWidget* list, const QString& text);

}  // namespace twinfold
