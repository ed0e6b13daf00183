#pragma once

#include "ferovo/Object.h"

namespace ferovo {

// Where the carrier and the main id stand in a vocabulary table: "PassengerTypes"
// keeps the carrier first, the other three tables the main id.
enum class CodeColumns { CarrierThenMainId, MainIdThenCarrier };

// The back office's small vocabularies that fare products refer to (ticket
// materials, passenger types, payment channels and methods): id, carrier, main
// id, code, name and texts in several languages, one table each, keyed by id and
// code. A record type T brings its dbTableName(); everything else is here.
template <class T, CodeColumns Columns>
class CodeRecord : public MultiLangObject<T>
{
public:
    using Ptr = typename Object<T>::Ptr;

    CodeRecord() = default;
    explicit CodeRecord(const QJsonObject &json) : MultiLangObject<T>(json) {}

    int mainId() const { return this->intAt("mainId"); }
    QString code() const { return this->textAt("code"); }
    QString name() const { return this->textAt("name"); }

    static QString dbTableSchema()
    {
        return QStringLiteral("id                     BIG INT,")
            + (kCarrierFirst ? QStringLiteral("carrierId              INT,"
                                              "mainId                 BIG INT,")
                             : QStringLiteral("mainId                 BIG INT,"
                                              "carrierId              INT,"))
            + QStringLiteral("code                   VARCHAR(32),"
                             "name                   VARCHAR(64),"
                             "multiLanguageFieldsMap VARCHAR(1024),"
                             "PRIMARY KEY (id, code)");
    }

    static QString dbInsertStatement()
    {
        static const QString statement =
            QStringLiteral("INSERT OR REPLACE INTO %1 (id, %2, code, name, multiLanguageFieldsMap) "
                           "VALUES (?, ?, ?, ?, ?, ?);")
                .arg(T::dbTableName(),
                     kCarrierFirst ? QStringLiteral("carrierId, mainId") : QStringLiteral("mainId, carrierId"));
        return statement;
    }

    void bindSql(QSqlQuery &query) const
    {
        query.bindValue(0, this->id());
        query.bindValue(kCarrierColumn, this->carrierId());
        query.bindValue(kMainIdColumn, mainId());
        // Never NULL: SQLite lets NULLs into a key and counts no two of them as
        // equal, so a record without a code would gain a row at every save.
        // Loaded back, an empty code and a NULL one read the same.
        query.bindValue(3, code().isNull() ? QStringLiteral("") : code());
        query.bindValue(4, sqlText(name()));
        query.bindValue(5, compactJson(this->multiLang()));
    }

    static Ptr fromSql(const QSqlQuery &query)
    {
        Ptr record(new T());
        record->setId(static_cast<int>(query.value(0).toLongLong()));
        record->setCarrierId(query.value(kCarrierColumn).toInt());
        record->setMainId(static_cast<int>(query.value(kMainIdColumn).toLongLong()));
        record->setCode(query.value(3).toString());
        record->setName(query.value(4).toString());
        record->setMultiLang(jsonObjectFromSql(query.value(5)));
        return record;
    }

protected:
    // Public only where a record type says so (PassengerType).
    void setMainId(int id) { this->put("mainId", id); }
    void setCode(const QString &code) { this->put("code", code); }
    void setName(const QString &name) { this->put("name", name); }

private:
    static constexpr bool kCarrierFirst = Columns == CodeColumns::CarrierThenMainId;
    static constexpr int kCarrierColumn = kCarrierFirst ? 1 : 2;
    static constexpr int kMainIdColumn = kCarrierFirst ? 2 : 1;
};

}  // namespace ferovo
