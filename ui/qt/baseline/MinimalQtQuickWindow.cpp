// The idle benchmarks' baseline (bench/IdleMemoryBench.cpp, bench/IdleWakeUpsBench.cpp), kept with the Qt host since
// only the host includes Qt: the least a Qt Quick program with one window costs on the display, drawn as the
// application draws (Qt Quick's software renderer). It prints "window_shown" once its window's first frame is on
// screen, then idles until it is stopped.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QUICK_BACKEND", "software", 0);
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\n"
                    "Window { visible: true; width: 480; height: 320; title: \"Baseline\"\n"
                    "  Text { anchors.centerIn: parent; text: \"Idle\" } }\n");
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &application,
        [] {
            std::puts("window_shown");
            std::fflush(stdout);
        },
        Qt::SingleShotConnection);
    return application.exec();
}
