#include "validator/rfidvalidatorfactory.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include "validator/rfidvalidator.h"
#include "validator/vaxodesvalidator_v2.h"
#include "validator/vaxodesvalidator_v3.h"
#include "validator/vaxodorvalidator.h"
#include "validator/vaxoemvvalidator.h"
#include "validator/vaxolucvalidator_v2.h"

namespace {

struct Row
{
    const char* templateName;
    RfidValidatorFactory::Maker maker;
};

// One row per card format with a validator, in the order the names are compared:
// VaxoDESv3, VaxoDESv2, VaxoDOR, VaxoLUCv2, EMV. A row reads
//     {"VaxoDESv3", &RfidValidatorFactory::make<VaxoDesValidator_v3>},
const std::vector<Row>& builtInRows()
{
    static const std::vector<Row> rows = {
        {"VaxoDESv3", &RfidValidatorFactory::make<VaxoDesValidator_v3>},
        {"VaxoDESv2", &RfidValidatorFactory::make<VaxoDesValidator_v2>},
        {"VaxoDOR", &RfidValidatorFactory::make<VaxoDorValidator>},
        {"VaxoLUCv2", &RfidValidatorFactory::make<VaxoDORValidator_v2>},
        {"EMV", &RfidValidatorFactory::makeWithBasket<VaxoEmvValidator>},
    };
    return rows;
}

// Rows added at run time; the worker reads them while a test thread may add one.
QMutex addedMutex;
QMap<QString, RfidValidatorFactory::Maker>& addedRows()
{
    static QMap<QString, RfidValidatorFactory::Maker> rows;
    return rows;
}

}  // namespace

RfidValidatorFactory::~RfidValidatorFactory() = default;

std::shared_ptr<RfidValidator> RfidValidatorFactory::create(const QString& templateName, DBManager& db,
                                                            std::shared_ptr<Basket> basket) const
{
    Maker added;
    {
        QMutexLocker lock(&addedMutex);
        added = addedRows().value(templateName);
    }
    if (added)
        return added(db, std::move(basket));

    for (const Row& row : builtInRows()) {
        if (templateName == QLatin1String(row.templateName))
            return row.maker(db, std::move(basket));
    }
    return nullptr;
}

void RfidValidatorFactory::addRow(const QString& templateName, Maker maker)
{
    QMutexLocker lock(&addedMutex);
    addedRows().insert(templateName, std::move(maker));
}

void RfidValidatorFactory::removeRow(const QString& templateName)
{
    QMutexLocker lock(&addedMutex);
    addedRows().remove(templateName);
}
