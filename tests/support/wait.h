#pragma once

#include <functional>

namespace testsupport {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the event loop for `ms` milliseconds (for "nothing else arrives" checks only).
void spin(int ms);

}  // namespace testsupport
