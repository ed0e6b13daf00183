#pragma once

#include <QDebug>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <climits>
#include <functional>
#include <memory>

namespace data {

// What a request function returns when it answered at once and sent nothing.
constexpr int NoRequest = -1;

// One request to a peer, sent from the thread of `target` and waited for in the calling
// thread, which may be that same thread or any other thread running an event loop.
//
// `request` runs queued on the thread of `target` and returns the id of the request it sent,
// or NoRequest when it had nothing to send. It may run after blockingCall has returned (the
// time-out came first), so it must own whatever it uses.
//
// `answered` is the signal of `target` that carries every answer: the id it answers, the
// method and the answer as a QVariant holding a Result. Only the answer whose method and id
// are those of this call's own request ends the wait; any other answer of the same method
// (a late answer to a call that timed out) is logged with `tag` and left alone.
//
// The timer is started before anything is sent. Returns the answer, or a null Result when
// nothing came within `timeoutMs` or when nothing was sent. While it waits, the nested loop
// serves every other event of the calling thread.
template <class Result, class Target>
Result blockingCall(Target* target,
                    void (Target::*answered)(int requestId, const QString& method, const QVariant& answer),
                    const QString& method, std::function<int()> request, int timeoutMs, const char* tag)
{
    // Calls that sent nothing are told apart by tokens below NoRequest, never an id on the wire.
    // Drawn by every calling thread (main thread and validation worker) at once: atomic.
    static std::atomic<unsigned> tokens{0};
    const int token = NoRequest - 1 - int(tokens.fetch_add(1) % unsigned(INT_MAX / 2));
    constexpr int NotSentYet = INT_MIN;

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);

    Result result{};
    // Written on target's thread once the request is out, read where the answer is taken.
    auto awaited = std::make_shared<std::atomic<int>>(NotSentYet);

    // Lives in the calling thread: the answer runs here directly when target's thread is this
    // one, queued into the nested loop otherwise. Deleting it drops a pending queued answer.
    auto context = std::make_unique<QObject>();
    QObject::connect(target, answered, context.get(),
                     [&, awaited, method, tag](int requestId, const QString& answeredMethod, const QVariant& answer) {
                         if (answeredMethod != method)
                             return;
                         const int own = awaited->load();
                         if (requestId != own) {
                             if (requestId >= 0) {
                                 qWarning().noquote().nospace()
                                     << tag << "Ignoring '" << method << "' answer to request " << requestId
                                     << " while waiting for request " << (own >= 0 ? QString::number(own) : "-");
                             }
                             return;
                         }
                         result = answer.template value<Result>();
                         timer.stop();
                         loop.quit();
                     });

    // Calling thread to target's thread: the request is built and sent there, queued.
    QMetaObject::invokeMethod(
        target,
        [target, answered, method, request, awaited, token] {
            const int id = request();
            if (id != NoRequest) {
                awaited->store(id);
                return;
            }
            awaited->store(token);
            emit(target->*answered)(token, method, QVariant());
        },
        Qt::QueuedConnection);

    loop.exec();
    context.reset();
    return result;
}

}  // namespace data
