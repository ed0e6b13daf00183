/*
 * Public face of the printer-service client: the constructor builds a private object that keeps
 * the broker state and relays its three signals, and each getter reads straight from it. Defaults
 * gives the setting keys and their default topics.
 */
#include "peers/printman.h"

const QVariantMap PrinterManager::Defaults = {
    {QStringLiteral("printman/base"), QStringLiteral("vaxo/printman")},
    {QStringLiteral("printman/print"), QStringLiteral("${printman/base}/print")},
    {QStringLiteral("printman/sub_status"), QStringLiteral("${printman/base}/status")},
    {QStringLiteral("printman/sub_info"), QStringLiteral("${printman/base}/info")},
    {QStringLiteral("printman/sub_print_page"), QStringLiteral("${printman/print}/page/response")},
    {QStringLiteral("printman/print_page"), QStringLiteral("${printman/print}/page/request")},
    {QStringLiteral("printman/print_image"), QStringLiteral("${printman/print}/image")},
    {QStringLiteral("printman/print_image_buffer"), QStringLiteral("${printman/print}/image/buffer")},
};

// The private object gets no Qt parent, so this object owns it and the destructor deletes it;
// copying is deleted so d is never freed twice.
PrinterManager::PrinterManager(manager::MqttClient* client, QObject* parent)
    : QObject(parent)
    , d(new PrinterManagerPrivate(client, nullptr))
{
    // Signal-to-signal connections re-emit each private signal from this object, so receivers
    // connect only here.
    connect(d, &PrinterManagerPrivate::statusChanged, this, &PrinterManager::statusChanged);
    connect(d, &PrinterManagerPrivate::printPageRequest, this, &PrinterManager::printPageRequest);
    connect(d, &PrinterManagerPrivate::printPageResponse, this, &PrinterManager::printPageResponse);
}

PrinterManager::~PrinterManager()
{
    delete d;
}

PrinterManagerPrivate::Status PrinterManager::getStatus() const
{
    return d->getStatus();
}

PrinterManagerPrivate::Info PrinterManager::infoStruct() const
{
    return d->infoStruct();
}

QString PrinterManager::serviceStatus() const
{
    return d->serviceStatus();
}
