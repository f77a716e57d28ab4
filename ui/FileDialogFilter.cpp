#include "ui/FileDialogFilter.h"

#include <QRegularExpression>

namespace kestrava {

namespace {

// The patterns of one pair, separated by ';' in the program's form, by spaces in Qt's.
QString QtPatterns(const QString& patterns) {
  QStringList out;
  for (QString pattern : patterns.split(';', Qt::SkipEmptyParts)) {
    pattern = pattern.trimmed();
    if (pattern.isEmpty()) continue;
    out << (pattern == "*.*" ? QStringLiteral("*") : pattern);
  }
  return out.join(' ');
}

// The description without the pattern list in parentheses that usually ends it.
QString PlainDescription(const QString& description) {
  static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
  QString plain = description;
  plain.remove(trailingPatterns);
  return plain.trimmed();
}

}  // namespace

QStringList ToQtNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString patterns = QtPatterns(parts[i + 1]);
    if (patterns.isEmpty()) continue;
    QString description = PlainDescription(parts[i]);
    if (description.isEmpty()) description = patterns;
    filters << QStringLiteral("%1 (%2)").arg(description, patterns);
  }
  return filters;
}

}  // namespace kestrava
