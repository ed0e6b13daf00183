#pragma once

#include <QJsonObject>
#include <QString>

// A card image as the card reader reports it, in one of the card formats.
// Code that needs a format's own records compares getTemplate() with the
// format's MyTemplate and then casts down with dynamic_cast.
class RfidCard
{
public:
    virtual ~RfidCard() = default;

    virtual QString getTemplate() const = 0;
    virtual QString getUid() const = 0;
    virtual int getType() const = 0;
    // The image to hand to the reader's write request.
    virtual QJsonObject toJson() const = 0;
};
