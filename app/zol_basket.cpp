// The driver's basket on the passenger screen, its tickets issued through the database
// service, and the paper tickets that the sales UI has printed.

#include "app/zol_log.h"
#include "app/zol_p.h"

void ZOLPrivate::onBasketChanged(const QByteArray& data)
{
    Q_UNUSED(data)
}
