#pragma once

#include "ferovo/Object.h"

namespace ferovo {

// A ticket material a ticket can be issued on ("TM_PAPER_TICKET" marks paper)
// ("TicketMaterials" in "fares.db"; the main id comes before the carrier there).
class TicketMaterial : public MultiLangObject<TicketMaterial>
{
public:
    TicketMaterial() = default;
    explicit TicketMaterial(const QJsonObject &json) : MultiLangObject<TicketMaterial>(json) {}
    ~TicketMaterial() override;

    int mainId() const { return intAt("mainId"); }
    QString code() const { return textAt("code"); }
    QString name() const { return textAt("name"); }

    static QString dbTableName();
    static QString dbTableSchema();
    static QString dbInsertStatement();
    static Ptr fromSql(const QSqlQuery &query);
    void bindSql(QSqlQuery &query) const;
};

}  // namespace ferovo
