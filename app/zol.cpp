/*
 * Defines the controller's default settings and its start-up order, and hands every public call to
 * a private object that does the work. initialize() first warns when the unit has no serial
 * number, then parses the command line, completes the configuration, wires the components and
 * connects to the brokers, in that order. getInfo, getStatus and getConfig only forward to the
 * private object. The controller creates that object in its constructor and deletes it in its
 * destructor, so it owns it for its whole life.
 */
#include "app/zol.h"

#include "app/zol_log.h"
#include "app/zol_p.h"
#include "manager/serialnumber.h"

namespace {

// Without a serial number the unit's client ids and topics are those of every other unit
// without one: on a shared broker such units take each other's connection over for good.
void reportMissingSerialNumber()
{
    // This only logs; start-up goes on without a serial number.
    if (getSerialNumber().empty())
        ZOL_CRITICAL << "No serial number in " << QString::fromStdString(serialNumberFile())
                     << ": client ids and topics carry none and clash with any other unit without one";
}

}  // namespace

// Each key is a section/name path. Both broker connections, obu and device, default to the local
// machine on port 1883 with an empty username and password. The basket and inspection-state
// subscriptions name fixed topics, while most other topics are written with ${zol/base}.
const QVariantMap ZOL::Defaults = {
    {QStringLiteral("log/level"), 2},
    {QStringLiteral("log/syslog"), true},
    {QStringLiteral("log/stderr"), false},
    {QStringLiteral("log/color"), false},
    {QStringLiteral("zol/obu_host"), QStringLiteral("127.0.0.1")},
    {QStringLiteral("zol/obu_port"), 1883},
    {QStringLiteral("zol/obu_username"), QStringLiteral("")},
    {QStringLiteral("zol/obu_password"), QStringLiteral("")},
    {QStringLiteral("zol/device_host"), QStringLiteral("127.0.0.1")},
    {QStringLiteral("zol/device_port"), 1883},
    {QStringLiteral("zol/device_username"), QStringLiteral("")},
    {QStringLiteral("zol/device_password"), QStringLiteral("")},
    {QStringLiteral("zol/base"), QStringLiteral("vaxo/zol")},
    {QStringLiteral("zol/id"), QStringLiteral("zol-${#serialNumber}")},
    {QStringLiteral("zol/pub_qos"), 2},
    {QStringLiteral("zol/sub_qos"), 0},
    {QStringLiteral("zol/will_message"), QStringLiteral("{\"service\": false}")},
    {QStringLiteral("zol/will_topic"), QStringLiteral("${zol/base}/status")},
    {QStringLiteral("zol/sub_info"), QStringLiteral("${zol/base}/info/get")},
    {QStringLiteral("zol/sub_status"), QStringLiteral("${zol/base}/status/get")},
    {QStringLiteral("zol/sub_config"), QStringLiteral("${zol/base}/config/get")},
    {QStringLiteral("zol/pub_info"), QStringLiteral("${zol/base}/info")},
    {QStringLiteral("zol/pub_status"), QStringLiteral("${zol/base}/status")},
    {QStringLiteral("zol/pub_config"), QStringLiteral("${zol/base}/config")},
    {QStringLiteral("zol/pub_barcode"), QStringLiteral("${zol/base}/barcode")},
    {QStringLiteral("zol/pub_barcode_scanned"), QStringLiteral("${zol/base}/barcode/scanned")},
    {QStringLiteral("zol/pub_rfid"), QStringLiteral("${zol/base}/rfid")},
    {QStringLiteral("zol/pub_rfid_scanned"), QStringLiteral("${zol/base}/rfid/scanned")},
    {QStringLiteral("zol/pub_card_inspected"), QStringLiteral("${zol/base}/card/inspection/scanned")},
    {QStringLiteral("zol/pub_rfid_retry"), QStringLiteral("${zol/base}/rfid/retry")},
    {QStringLiteral("zol/pub_rfid_detected"), QStringLiteral("${zol/base}/rfid/detected")},
    {QStringLiteral("zol/pub_emv_progress"), QStringLiteral("${zol/base}/emv/progress")},
    {QStringLiteral("zol/pub_emv_scanned"), QStringLiteral("${zol/base}/emv/scanned")},
    {QStringLiteral("zol/pub_inspection_retry"), QStringLiteral("${zol/base}/card/inspection/retry")},
    {QStringLiteral("zol/pub_event_login"), QStringLiteral("${zol/base}/event/login")},
    {QStringLiteral("zol/sub_basket_changed"), QStringLiteral("vaxo/ui/basket/changed")},
    {QStringLiteral("zol/sub_inspection_state"), QStringLiteral("vaxo/zol/card/inspection/state")},
    {QStringLiteral("zol/sub_pis_base_topic"), QStringLiteral("vaxo/pisman")},
    {QStringLiteral("zol/lcd_resource_path"), QStringLiteral("/opt/vaxo/zol/lcd")},
    {QStringLiteral("zol/lcd_language"), QStringLiteral("el")},
    {QStringLiteral("zol/voice_announcements"), true},
    {QStringLiteral("zol/card_login_enabled"), true},
    {QStringLiteral("zol/period_pass_hourly"), true},
    {QStringLiteral("zol/valid_timeout"), 2000},
    {QStringLiteral("zol/invalid_timeout"), 2000},
    {QStringLiteral("zol/max_emv_tickets"), 5},
    {QStringLiteral("zol/screen_off_timeout_min"), 3},
    {QStringLiteral("zol/send_device_mgmt_timeout_min"), 1},
};

// Kept out of Defaults so that it has no default value; OptionalKeys names it instead.
const QString ZOL::SubIssueTicketsKey = QStringLiteral("zol/sub_issue_tickets");
const QStringList ZOL::OptionalKeys = {SubIssueTicketsKey};

// The raw pointer is deleted only by the destructor; QObject forbids copying, so no second
// controller can share and delete it.
ZOL::ZOL(QObject* parent)
    : QObject(parent)
    , d(new ZOLPrivate)
{
}

ZOL::~ZOL()
{
    delete d;
}

void ZOL::initialize()
{
    // Before the command line and the settings decide where the log goes: like every other
    // fault found at start, this one reaches whoever started the process on stderr too.
    reportMissingSerialNumber();
    // The steps run in this order, and any of them may end the process, for example on help,
    // version or an option error.
    d->parseCommandLine();
    d->updateConfig();
    d->makeConnections();
    d->connectToBroker();
}

// Forwarded as is; the private object gives the answer.
void ZOL::getInfo()
{
    d->getInfo();
}

void ZOL::getStatus()
{
    d->getStatus();
}

void ZOL::getConfig()
{
    d->getConfig();
}
