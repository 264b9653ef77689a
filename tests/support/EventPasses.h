#pragma once
// For checks that an event does NOT come: turns the event loop a few times, so that every
// source that is ready now has had its turn and what it queued has been delivered (a socket
// notifier fires on the first turn, a queued call it makes runs on the next). A check after
// this sees an event that was due, with no guess at how long it takes.
#include <QCoreApplication>
#include <QEventLoop>

inline void EventLoopPasses(int passes = 4) {
    for (int i = 0; i < passes; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
