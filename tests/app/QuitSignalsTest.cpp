#include "app/QuitSignals.h"
#include "support/Gui.h"
#include <csignal>
#include <gtest/gtest.h>

// SIGINT, SIGTERM and SIGHUP become calls on the message thread, one for
// each signal, while a QuitSignals lives; afterwards the previous handlers
// are back, and a call still queued is dropped.
TEST (QuitSignals, EachSignalBecomesOneCallOnTheMessageThread)
{
    struct sigaction before
    {
    };
    sigaction (SIGTERM, nullptr, &before);

    // SIGHUP as a program started without nohup has it.
    struct sigaction hangUp
    {
    };
    sigaction (SIGHUP, nullptr, &hangUp);
    signal (SIGHUP, SIG_DFL);

    int calls = 0;
    bool onMessageThread = true;

    {
        QuitSignals signals ([&]
                             {
            ++calls;
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread(); });

        for (int sig : { SIGTERM, SIGINT, SIGHUP })
        {
            SCOPED_TRACE (sig);
            const int expected = calls + 1;
            ASSERT_EQ (raise (sig), 0);
            EXPECT_TRUE (testsupport::pumpUntil ([&]
                                                 { return calls == expected; },
                                                 5000));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            EXPECT_EQ (calls, expected) << "one signal, one call";
        }

        EXPECT_TRUE (onMessageThread);
        ASSERT_EQ (raise (SIGTERM), 0);
    }

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (calls, 3) << "a call queued before the end came after it";

    struct sigaction after
    {
    };
    sigaction (SIGTERM, nullptr, &after);
    EXPECT_EQ (after.sa_handler, before.sa_handler);

    // Started with SIGHUP ignored (nohup), it stays ignored.
    signal (SIGHUP, SIG_IGN);
    {
        QuitSignals signals ([] {});
        struct sigaction now
        {
        };
        sigaction (SIGHUP, nullptr, &now);
        EXPECT_EQ (now.sa_handler, SIG_IGN) << "nohup's choice was overridden";
    }
    sigaction (SIGHUP, &hangUp, nullptr);
}

// Once the quit is under way, a burst of signals finds no default that would
// end the program with the signal's status: each of them is ignored.
TEST (QuitSignals, OnceGoneAfterAQuitTheSignalsAreIgnored)
{
    struct sigaction before[3];
    const int handled[] = { SIGINT, SIGTERM, SIGHUP };
    for (int i = 0; i < 3; ++i)
        sigaction (handled[i], nullptr, &before[i]);

    {
        QuitSignals signals ([] {});
        signals.ignoreOnceGone();
    }

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (handled[i]);
        struct sigaction after
        {
        };
        sigaction (handled[i], nullptr, &after);
        EXPECT_EQ (after.sa_handler, SIG_IGN);
        sigaction (handled[i], &before[i], nullptr);
    }
}
