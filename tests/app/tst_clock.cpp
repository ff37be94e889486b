// The clock the program's waits run by: a timer on a clock the test moves gives its timeouts
// exactly when the clock passes them, never before; on the system's clock it runs by itself.
#include "common/ManualClock.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

class TestClock : public QObject {
    Q_OBJECT
private slots:
    void timeouts_come_when_the_clock_passes_them_data();
    void timeouts_come_when_the_clock_passes_them();
    void restart_and_stop();
    void a_timeout_may_stop_the_rest_of_a_long_step();
    void the_system_clock_runs_by_itself();
};

void TestClock::timeouts_come_when_the_clock_passes_them_data() {
    QTest::addColumn<bool>("single");
    QTest::addColumn<QList<int>>("steps");    // ms the clock moves, one after the other
    QTest::addColumn<QList<int>>("timeouts"); // the count after each step
    QTest::addColumn<QList<int>>("left");     // remaining() after each step
    // Interval 1000 ms throughout.
    QTest::newRow("single, just before")
        << true << QList<int>{999} << QList<int>{0} << QList<int>{1};
    QTest::newRow("single, at its time, then never again")
        << true << QList<int>{999, 1, 5000} << QList<int>{0, 1, 1} << QList<int>{1, 0, 0};
    QTest::newRow("repeating, each interval")
        << false << QList<int>{999, 1, 999, 1} << QList<int>{0, 1, 1, 2}
        << QList<int>{1, 1000, 1, 1000};
    QTest::newRow("repeating, every one a long step passes")
        << false << QList<int>{3500} << QList<int>{3} << QList<int>{500};
}

void TestClock::timeouts_come_when_the_clock_passes_them() {
    QFETCH(bool, single);
    QFETCH(QList<int>, steps);
    QFETCH(QList<int>, timeouts);
    QFETCH(QList<int>, left);
    ManualClock clock;
    ClockTimer timer(&clock);
    timer.set_single_shot(single);
    QSignalSpy spy(&timer, &ClockTimer::timeout);
    timer.start(1000ms);
    QVERIFY(timer.is_active());
    for (int i = 0; i < steps.size(); ++i) {
        clock.advance(std::chrono::milliseconds(steps[i]));
        QCOMPARE(spy.count(), timeouts[i]);
        QCOMPARE(timer.remaining().count(), qint64(left[i]));
    }
    QCOMPARE(timer.is_active(), !single || timeouts.last() == 0);
}

// A start while running begins the wait anew; a stopped timer gives nothing more.
void TestClock::restart_and_stop() {
    ManualClock clock;
    ClockTimer timer(&clock);
    timer.set_single_shot(true);
    timer.set_interval(1000ms);
    QSignalSpy spy(&timer, &ClockTimer::timeout);
    timer.start();
    clock.advance(600ms);
    timer.start();
    clock.advance(999ms);
    QCOMPARE(spy.count(), 0);
    clock.advance(1ms);
    QCOMPARE(spy.count(), 1);
    timer.start();
    clock.advance(500ms);
    timer.stop();
    QVERIFY(!timer.is_active());
    QCOMPARE(timer.remaining().count(), qint64(0));
    clock.advance(10s);
    QCOMPARE(spy.count(), 1);
}

void TestClock::a_timeout_may_stop_the_rest_of_a_long_step() {
    ManualClock clock;
    ClockTimer timer(&clock);
    int count = 0;
    connect(&timer, &ClockTimer::timeout, this, [&] {
        if (++count == 3)
            timer.stop();
    });
    timer.start(100ms);
    clock.advance(1s);
    QCOMPARE(count, 3);
}

void TestClock::the_system_clock_runs_by_itself() {
    ClockTimer timer(nullptr);
    timer.set_single_shot(true);
    QSignalSpy spy(&timer, &ClockTimer::timeout);
    timer.start(1ms);
    QVERIFY(spy.wait(20000));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!timer.is_active());
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
