/*
 * Saves PNG pictures of the program's top-level windows. A Recorder is installed as an event
 * filter on the whole application; it catches each window's Show and grabs the window 300 ms
 * later. An optional timer also grabs every visible top-level window at a fixed interval. Both
 * paths share one counter, so the files are numbered in the order they were taken.
 */
#include "screenshots.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

namespace v92::platform {
namespace {

class Recorder : public QObject {
public:
    explicit Recorder(QString dir) : QObject(qApp), dir_(std::move(dir)) {}

    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(object);
        if (event->type() == QEvent::Show && widget != nullptr && widget->isWindow()) {
            // The window may be destroyed before the timer fires; the guarded pointer then reads
            // null and nothing is saved.
            QPointer<QWidget> target(widget);
            // Give the window a moment to lay itself out and paint.
            QTimer::singleShot(300, this, [this, target] {
                if (target && target->isVisible())
                    save(target);
            });
        }
        // Returning false lets every event reach its object unchanged.
        return false;
    }

    void saveVisible()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                save(w);
    }

private:
    void save(QWidget *w)
    {
        QString name = w->windowTitle().isEmpty() ? w->metaObject()->className() : w->windowTitle();
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        // A window titled "Save As..." taken as the seventh picture becomes dir/007-Save-As-.png.
        // Untitled windows use their class name instead.
        const QString file = QStringLiteral("%1/%2-%3.png").arg(dir_).arg(++count_, 3, 10, QChar('0')).arg(name);
        w->grab().save(file);
    }

    QString dir_;
    int count_ = 0;
};

} // namespace

void startScreenshotsFromEnvironment()
{
    const QString dir = qEnvironmentVariable("V92_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    auto *recorder = new Recorder(dir);
    qApp->installEventFilter(recorder);
    // An unset or non-numeric value gives 0, which starts no timer.
    const int interval = qEnvironmentVariableIntValue("V92_SCREENSHOT_INTERVAL_MS");
    if (interval > 0) {
        auto *timer = new QTimer(recorder);
        QObject::connect(timer, &QTimer::timeout, recorder, [recorder] { recorder->saveVisible(); });
        timer->start(interval);
    }
}

} // namespace v92::platform
