/*
 * Reads a staff member's fields out of the JSON object the database service returned, converting
 * each with the ferovo JSON helpers, and formats them as a boxed multi-line block for the log.
 */
#include "data/Employee.h"

#include "ferovo/Object.h"

#include <QStringList>

int Employee::id() const
{
    return ferovo::jsonInt(mJson.value(QLatin1String("id")));
}

int Employee::zId() const
{
    return ferovo::jsonInt(mJson.value(QLatin1String("curr_z")));
}

QString Employee::type() const
{
    // Fixed text rather than a field of the JSON, so every employee reports the same type.
    return QStringLiteral("driver");
}

QString Employee::firstname() const
{
    return ferovo::jsonText(mJson.value(QLatin1String("firstname")));
}

QString Employee::lastname() const
{
    return ferovo::jsonText(mJson.value(QLatin1String("lastname")));
}

// One line per field between two rules, joined with newlines and with no trailing newline.
QString Employee::toString() const
{
    QStringList lines;
    lines << QStringLiteral("+--- EMPLOYEE DETAILS --------------------");
    lines << QStringLiteral("| ID         : ") + QString::number(id());
    lines << QStringLiteral("| Type       : ") + type();
    lines << QStringLiteral("| First Name : ") + firstname();
    lines << QStringLiteral("| Last Name  : ") + lastname();
    lines << QStringLiteral("| Current Z  : ") + QString::number(zId());
    lines << QStringLiteral("+-----------------------------------------");
    return lines.join(QLatin1Char('\n'));
}
