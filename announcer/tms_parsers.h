#pragma once

#include <QString>

#include <map>
#include <utility>
#include <vector>

// Readers of the announcement asset tree that the OBU names: "route-index.json" (the
// destination files in use), "pa.json" (announcement key to audio file) and the numbered
// destination files (per route: stop code to this-stop and next-stop announcement key).
// Stateless: every call reads the files anew; failures are logged and give empty results.
namespace TmsParsers {

// The destination-file numbers of "route-index.json", in text order of their names.
std::vector<int> routeIndex(const QString& dir);

// Announcement key to the audio file name under "pa/audio/".
std::map<int, QString> paJson(const QString& dir);

// Stop code to (this-stop key, next-stop key) from the listed destination file of the
// route with the highest id; a key a stop lacks is 0.
std::map<int, std::pair<int, int>> destinations(const QString& dir, const std::vector<int>& indexes,
                                                int publicRouteId);

// Stop code to (this-stop file name, next-stop file name) for the route; a name that
// cannot be resolved is empty. Empty when the tree has nothing for the route.
std::map<int, std::pair<QString, QString>> assetData(const QString& dir, int publicRouteId);

}  // namespace TmsParsers
