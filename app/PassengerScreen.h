#pragma once

#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include "peers/boardman_lcd.h"
#include "validator/validatorresult.h"

class Configuration;

// The passenger LCD (128 x 64) and its LEDs, driven through the LCD board: fixed screens
// live in the board's banks, stored whenever the board comes online or the language or
// the bank-card acceptance changes; basket details and validation results are stored in
// the dynamic bank when they are shown. Texts are written in English and shown in Greek
// when the display language is "el".
class PassengerScreen : public QObject
{
    Q_OBJECT
public:
    // The board's banks.
    enum Bank : int {
        IdleBank = 0,
        BusyBank = 1,
        TryAgainBank = 2,
        OutOfOrderBank = 3,
        BasketBank = 4,
        DynamicBank = 5,
        InspectionBank = 6,
    };

    // Dumps every screen under DumpPath at once: no bank is stored before the board is online.
    PassengerScreen(BoardmanLcd& lcd, Configuration& configuration, QObject* parent = nullptr);

    // Rebuilds the display language; a change stores every fixed bank anew and signals it.
    void setLanguage(QString language);
    // Whether bank cards pay for the basket; a change stores the basket bank anew and signals it.
    void setAcceptEmv(bool acceptEmv);

    // Where the constructor writes the PNG files of every screen, one subfolder per language.
    static const QString DumpPath;

signals:
    void screenOnline();
    void screenOffline();
    void screenTimeout();
    void languageChanged();
    void acceptEmvChanged();

public slots:
    void showIdle();
    // `value` in currency units.
    void showBasket(int tickets, double value);
    void showBusy(int timeout = 0);
    void showTryAgain(int timeout = 0);
    void showInspection();
    void showOutOfOrder();
    void showValidationResult(ValidatorResult result, int timeout = 0);
    void showLedPattern(bool valid);

private slots:
    void onStatusChanged(QVariantMap status);

private:
    friend class PassengerScreenProbe;  // the tests' view of the renderers

    void storeStaticScreens();
    void dumpScreens(QString path);
    QString resourcePath(const QString& name) const;
    QString translate(const QString& text) const;
    QString currency(double value) const;

    BoardmanLcd::Screen renderIdle();
    BoardmanLcd::Screen renderBusy();
    BoardmanLcd::Screen renderTryAgain();
    BoardmanLcd::Screen renderInspection();
    BoardmanLcd::Screen renderOutOfOrder();
    BoardmanLcd::Screen renderBasket();
    BoardmanLcd::Screen renderBasketDetails(int tickets, double value);

    BoardmanLcd::Screen renderValidationResult(ValidatorResult result);
    BoardmanLcd::Screen renderValid(ValidatorResult result);
    BoardmanLcd::Screen renderAlreadyValidated(ValidatorResult result);
    BoardmanLcd::Screen renderValidationLayout(QString image, QString title, QString text2, QString text3);
    BoardmanLcd::Screen renderValidationLayout1(QString image, QString title);
    BoardmanLcd::Screen renderValidationLayout2(QString image, QString title, QString text2, QString text3);
    BoardmanLcd::Screen renderValidationLayout3(QString image, QString title, QString text2, QString text3);

    QTimer timer;
    BoardmanLcd& lcd;
    Configuration& configuration;
    bool acceptEmv = false;
    bool online = false;
    QLocale locale;
    // Pictures already reported missing: each is named once, not at every render.
    mutable QSet<QString> missingPictures;
};
