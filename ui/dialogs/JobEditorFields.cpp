/*
 * Converts job values to what the editor's boxes show, and back again. Each binding method appends
 * one pair of lambdas to m_fields: the first fills the box from a job, the second writes the box
 * into a job or returns a Refusal. Load and Store walk that list in binding order. The lambdas
 * keep plain pointers to the widgets and a pointer to a Job member, not a job, so the widgets must
 * outlive the calls while a different Job can be passed each time.
 */
#include "ui/dialogs/JobEditorFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>

#include "platform/DosDateTime.h"
#include "settings/AppSettings.h"
#include "ui/dialogs/PeriodNumberBox.h"

namespace twinfold {

namespace {

constexpr int64_t kKilo = 1024;
constexpr int64_t kMega = 1024 * 1024;
// Indexed by the unit box's current index, so the entries of that box must stand in this same
// order.
constexpr int64_t kFactors[] = {1, kKilo, kMega};  // by unit: B, KB, MB
constexpr int kUnitBytes = 0;
constexpr int kUnitKilo = 1;
constexpr int kUnitMega = 2;
constexpr int64_t kLargestSizeNumber = 9999;  // four digits
constexpr int kValueColumn = 1;

QString JobText(const std::string& text) { return QString::fromStdString(text); }

// A bound in bytes as the number and unit the editor shows it with: up to 1024 in B, then
// up to 1024 KB in KB, else in MB, each quotient truncated.
void ShowSize(int64_t bytes, QLineEdit* number, QComboBox* unit) {
    // 1024 is still shown as 1024 B, while 1025 becomes 1 KB.
    if (bytes <= kKilo) {
        number->setText(QString::number(bytes));
        unit->setCurrentIndex(kUnitBytes);
        return;
    }
    // For 3000000 bytes this gives 2929, which is above 1024, so the last branch shows 2929 / 1024
    // = 2 MB.
    const int64_t kilo = bytes / kKilo;
    if (kilo <= kKilo) {
        number->setText(QString::number(kilo));
        unit->setCurrentIndex(kUnitKilo);
        return;
    }
    number->setText(QString::number(kilo / kKilo));
    unit->setCurrentIndex(kUnitMega);
}

// Month comes first and each part is padded with zeros, the same layout that the message in Time
// asks the user for. Seconds are not shown.
QString FormatTime(int32_t dos) {
    const DosDateTimeParts p = UnpackDosDateTime(dos);
    return QString::asprintf("%02d-%02d-%04d %02d:%02d", p.month, p.day, p.year, p.hour, p.minute);
}

// A decimal integer of digits only; false for anything else, an empty text included.
bool ReadDecimal(const QString& text, int64_t& value) {
    // Eighteen digits reach at most 999999999999999999, which fits int64_t, so the loop below
    // cannot overflow.
    if (text.isEmpty() || text.size() > 18) {
        return false;
    }
    value = 0;
    for (const QChar c : text) {
        // A sign, a space or a decimal point ends the reading here, so a successful result is
        // never negative. On failure value may already hold the leading digits: "12x" leaves 12,
        // so callers must look at the result first.
        if (c < u'0' || c > u'9') {
            return false;
        }
        // "47" gives 0 * 10 + 4 = 4, then 4 * 10 + 7 = 47.
        value = value * 10 + (c.unicode() - u'0');
    }
    return true;
}

}  // namespace

// Adds the row at the end, so calling this once per pattern keeps their order. The table takes
// ownership of both items.
void AppendPatternRow(QTableWidget* list, const QString& text) {
    const int row = list->rowCount();
    list->insertRow(row);
    auto* key = new QTableWidgetItem;
    key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);  // only the value column is edited
    list->setItem(row, 0, key);
    list->setItem(row, kValueColumn, new QTableWidgetItem(text));
}

void JobEditorFields::Text(QLineEdit* edit, std::string Job::*value) {
    m_fields.push_back({[=](const Job& job) { edit->setText(JobText(job.*value)); },
                        [=](Job& job) -> std::optional<Refusal> {
                            job.*value = edit->text().toStdString();
                            return std::nullopt;
                        }});
}

void JobEditorFields::Direction(QRadioButton* synchronize, QRadioButton* backup,
                                int32_t Job::*value) {
    // Loading shows every value but 0 as backup. Storing looks at the synchronize button alone, so
    // a job that held 1 comes back as 2.
    m_fields.push_back(
        {[=](const Job& job) { (job.*value != 0 ? backup : synchronize)->setChecked(true); },
         [=](Job& job) -> std::optional<Refusal> {
             job.*value = synchronize->isChecked() ? 0 : 2;
             return std::nullopt;
         }});
}

void JobEditorFields::Flag(QCheckBox* box, int32_t Job::*value) {
    m_fields.push_back({[=](const Job& job) {
                            // Ticked exactly as the value says, whatever the couplings of the
                            // box would make of it; the editor applies their enabling after.
                            const QSignalBlocker quiet(box);
                            // The blocker lasts until this lambda returns, so no toggled signal
                            // reaches the box's handlers. The other bindings do not block signals
                            // while loading.
                            box->setChecked(job.*value == 1);
                        },
                        [=](Job& job) -> std::optional<Refusal> {
                            job.*value = box->isChecked() ? 1 : 0;
                            return std::nullopt;
                        }});
}

void JobEditorFields::Choice(QComboBox* list, int32_t Job::*value) {
    m_fields.push_back({[=](const Job& job) {
                            const int32_t chosen = job.*value;
                            // With three entries, a stored 7 shows entry 0, as does a negative
                            // value.
                            list->setCurrentIndex(chosen >= 0 && chosen < list->count() ? chosen
                                                                                        : 0);
                        },
                        [=](Job& job) -> std::optional<Refusal> {
                            // A combo box without a selection reports -1, which is taken as the
                            // first entry.
                            const int index = list->currentIndex() < 0 ? 0 : list->currentIndex();
                            // A value of a newer program stays unless the user chose another.
                            const bool unknown = job.*value < 0 || job.*value >= list->count();
                            // Index 0 is what loading showed for an unknown value, so a stored 7
                            // survives it, while picking index 2 replaces the 7 with 2.
                            if (!(unknown && index == 0)) job.*value = index;
                            return std::nullopt;
                        }});
}

void JobEditorFields::Size(QCheckBox* box, QLineEdit* number, QComboBox* unit, int64_t Job::*value,
                           const QString& group) {
    m_fields.push_back(
        {[=](const Job& job) {
             // -1 marks a bound that is switched off; 0 is a real bound and ticks the box.
             box->setChecked(job.*value != -1);
             if (job.*value != -1) {
                 ShowSize(job.*value, number, unit);
             }
         },
         [=](Job& job) -> std::optional<Refusal> {
             if (!box->isChecked()) {
                 job.*value = -1;
                 return std::nullopt;
             }
             const QString text = number->text().trimmed();
             if (text.isEmpty()) {
                 // If the job had no bound before, its value stays -1 and the bound remains off.
                 return std::nullopt;  // a ticked bound without a number keeps what it had
             }
             int64_t typed = 0;
             // typed is compared only after ReadDecimal has succeeded, since it is not a complete
             // number otherwise.
             if (!ReadDecimal(text, typed) || typed > kLargestSizeNumber) {
                 // All three texts go in with one arg call, so a "%1" typed by the user is not
                 // taken for a placeholder.
                 return Refusal{QStringLiteral("\"%1\" in \"%2\" is not a number of 0 to 9999: %3")
                                    .arg(box->text(), group.trimmed(), text),
                                number};
             }
             // 5 with MB stores 5 * 1048576 = 5242880. The largest result, 9999 MB, is 10484711424
             // and needs the 64-bit type. The clamp turns an index of -1, no unit selected, into
             // bytes.
             job.*value = typed * kFactors[std::clamp(unit->currentIndex(), 0, 2)];
             return std::nullopt;
         }});
}

void JobEditorFields::Time(QCheckBox* box, QLineEdit* time, int32_t Job::*value,
                           const QString& group) {
    m_fields.push_back(
        {[=](const Job& job) {
             box->setChecked(job.*value != -1);
             if (job.*value != -1) {
                 time->setText(FormatTime(job.*value));
             }
         },
         [=](Job& job) -> std::optional<Refusal> {
             if (!box->isChecked()) {
                 job.*value = -1;
                 return std::nullopt;
             }
             const QDateTime parsed = ParseDateTimeText(time->text());
             // Checked before the date is taken apart, so a refused text leaves the job's value
             // unchanged.
             if (!parsed.isValid()) {
                 return Refusal{QStringLiteral("\"%1\" in \"%2\" is not a date and time from 1980 "
                                               "to 2107 written MM-DD-YYYY hh:mm: %3")
                                    .arg(box->text().trimmed(), group.trimmed(), time->text()),
                                time};
             }
             const QDate date = parsed.date();
             // The final 0 is the seconds, which the displayed text does not carry.
             job.*value = PackDosDateTime({date.year(), date.month(), date.day(),
                                           parsed.time().hour(), parsed.time().minute(), 0});
             return std::nullopt;
         }});
}

void JobEditorFields::Patterns(QTableWidget* list, std::vector<std::string> Job::*value) {
    m_fields.push_back({[=](const Job& job) {
                            // One row per pattern; an empty list shows one empty row to type in.
                            list->setRowCount(0);
                            for (const std::string& pattern : job.*value) {
                                AppendPatternRow(list, JobText(pattern));
                            }
                            // Storing drops this row again if it stays blank, so an empty list
                            // comes back empty.
                            if (list->rowCount() == 0) {
                                AppendPatternRow(list, QString());
                            }
                        },
                        [=](Job& job) -> std::optional<Refusal> {
                            std::vector<std::string>& patterns = job.*value;
                            patterns.clear();
                            for (int row = 0; row < list->rowCount(); ++row) {
                                // A cell that was never given an item yields null and counts as
                                // blank.
                                const QTableWidgetItem* item = list->item(row, kValueColumn);
                                const QString text = item != nullptr ? item->text() : QString();
                                // Trimming only decides whether the row is blank; the pattern is
                                // stored with its surrounding spaces as typed.
                                if (!text.trimmed().isEmpty()) {
                                    patterns.push_back(text.toStdString());
                                }
                            }
                            return std::nullopt;
                        }});
}

void JobEditorFields::Period(PeriodNumberBox* box, int32_t Job::*value, const QString& caption) {
    m_fields.push_back({[=](const Job& job) { box->ShowStored(job.*value); },
                        [=](Job& job) -> std::optional<Refusal> {
                            const QString text = box->cleanText().trimmed();
                            int64_t number = 0;
                            // Emptiness is tested first because ReadDecimal refuses an empty text,
                            // which here is a valid entry.
                            if (text.isEmpty()) {
                                job.*value = PeriodNumberBox::kEmpty;
                            } else if (ReadDecimal(text, number) && number <= box->Largest()) {
                                // The number has no sign and is at most Largest() by now, so it is
                                // checked before it is narrowed to 32 bits.
                                job.*value = static_cast<int32_t>(number);
                            } else {
                                // The typed text is filled in last, so a percent sign in it is not
                                // replaced by a later arg call.
                                return Refusal{
                                    QStringLiteral("\"%1\" is not a whole number of 0 to %2: %3")
                                        .arg(caption)
                                        .arg(box->Largest())
                                        .arg(text),
                                    box};
                            }
                            return std::nullopt;
                        }});
}

void JobEditorFields::Load(const Job& job) const {
    for (const Field& field : m_fields) {
        field.load(job);
    }
}

std::optional<JobEditorFields::Refusal> JobEditorFields::Store(Job& job) const {
    for (const Field& field : m_fields) {
        // A filled optional means refusal. Fields before it are already written, while the refused
        // one and those after it keep the values the job came with.
        if (std::optional<Refusal> refused = field.store(job)) {
            return refused;
        }
    }
    return std::nullopt;
}

}  // namespace twinfold
