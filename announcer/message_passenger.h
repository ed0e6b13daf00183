#pragma once

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace Message {

// One passenger message pushed by the OBU: an audio file on the unit, when it may
// be played and until when it is kept, how often it repeats, and its texts. A plain
// value: the OBU link hands it on by value.
class Passenger
{
public:
    Passenger() = default;
    // Takes the OBU's document as it comes: a missing or mistyped member reads as
    // empty, 0 or the epoch. Never throws.
    explicit Passenger(const QJsonObject& json);

    QDateTime getActivation() const { return activation; }
    QDateTime getExpiry() const { return expiry; }
    QDateTime getLastPlayed() const { return lastPlayed; }
    QString getPassengerAudioFilepath() const { return passengerAudioFilepath; }
    QString getName() const { return name; }
    int32_t getId() const { return id; }
    int32_t getRepeatMin() const { return repeatMin; }

    void setLastPlayed(const QDateTime& time) { lastPlayed = time; }

    // The folder of the audio file, where the record is written.
    QString getPath() const { return path; }

    // The stored form: the OBU's scalar keys, the text lists under "passengerText"
    // and "text" (the OBU's own list keys are not written back).
    QJsonDocument toJson() const;

    // Where store() writes the record: beside the audio file, named after the audio
    // file and the id, so that two messages whose audio files share a name keep a
    // record each.
    QString recordPath() const;
    // Writes toJson() into recordPath(), replacing an older record there; false (logged)
    // when the file cannot be written.
    bool store() const;

private:
    QDateTime activation = QDateTime::fromMSecsSinceEpoch(0);
    QDateTime expiry = QDateTime::fromMSecsSinceEpoch(0);
    QString passengerAudioFilepath;
    QString sender;
    QStringList passengerText;
    QStringList text;
    QString name;
    QString path;
    int32_t id = 0;
    int32_t repeatMin = 0;
    QDateTime lastPlayed = QDateTime::fromMSecsSinceEpoch(0);
};

}  // namespace Message

Q_DECLARE_METATYPE(Message::Passenger)
