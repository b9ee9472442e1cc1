#include "viewer/FilterDock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "tarnhost/Controls.h"
#include "tarnhost/Dialogs.h"

namespace tarnwick_desktop {

FilterDock::FilterDock(ImageFilter& filter, HWND host, const tarnwick_engine::FilterBlock& start, QWidget* parent)
    : filter_(filter), host_(host), start_(start), block_(start), parent_(parent) {
    filter_.ReadConfig(start_.data());
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { Stop(); });
}

FilterDock::~FilterDock() {
    Stop();
    // Null if the parent has already deleted the view.
    delete view_.data();
}

HWND FilterDock::Dialog() const { return tarnhost::IsModalDialogRunning(dialog_) ? dialog_ : nullptr; }

void FilterDock::Run() {
    if (running_) return;
    running_ = true;
    while (!stopping_) {
        int answer;
        {
            tarnhost::ScopedDialogDriver use(*this);
            answer = filter_.OpenControlDialog(host_);
        }
        dialog_ = nullptr;
        if (answer == -1) {
            emit failed(QString::fromStdString("the filter's Control dialog could not be opened: " +
                                               tarnhost::LastDialogError()));
            break;
        }
        if (stopping_) break;
        if (load_) {
            filter_.ReadConfig(load_->data());
            load_.reset();
        } else if (answer != 1) {
            filter_.ReadConfig(start_.data());  // Cancel: back to the start
        }
        tarnwick_engine::FilterBlock block{};
        if (filter_.WriteConfig(block.data()) && block != block_) {
            block_ = block;
            emit blockChanged(block_);
        }
    }
    running_ = false;
}

void FilterDock::Stop() {
    if (stopping_) return;
    // Set before closing, so that Run sees it when the dialog returns and does not open another.
    stopping_ = true;
    if (HWND d = Dialog()) tarnhost::UserCloseDialog(d);
}

void FilterDock::DialogCreated(HWND dialog) {
    dialog_ = dialog;
    opening_ = true;  // WM_INITDIALOG setting the controls is no change of the person's
    if (!view_) {
        view_ = new DialogView(dialog, parent_);
        view_->HoldInputWhenEnded(true);  // what is done between an OK and the reopening waits
        connect(view_, &DialogView::controlChanged, this, [this](HWND control) {
            // Buttons act by themselves (OK and Cancel end the dialog); everything else waits
            // for the OK the dock presses.
            if (!opening_ && tarnhost::WindowClassName(control) != "Button") ScheduleCommit();
        });
        emit viewReady(view_);
    } else {
        view_->Rebind(dialog);
    }
}

void FilterDock::Load(const tarnwick_engine::FilterBlock& block) {
    load_ = block;
    EndForLoad();
}

void FilterDock::EndForLoad() {
    // Cancel ends the dialog without storing what it shows; a dialog not open yet is ended as
    // soon as it waits.
    if (HWND d = Dialog())
        if (HWND cancel = GetDlgItem(d, IDCANCEL)) tarnhost::UserClick(cancel);
}

bool FilterDock::WaitForInput(HWND dialog) {
    opening_ = false;
    if (stopping_) return false;
    if (load_) {
        EndForLoad();
        if (!tarnhost::IsModalDialogRunning(dialog)) return true;
    }
    if (view_) {
        view_->RefreshAll();
        view_->ReleaseHeldInput();  // may end the dialog again (a held OK or Cancel)
    }
    QEventLoop loop;
    QPointer<DialogView> view = view_;
    if (view) connect(view, &DialogView::ended, &loop, &QEventLoop::quit);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (tarnhost::IsModalDialogRunning(dialog) && !stopping_) loop.exec();
    return !tarnhost::IsModalDialogRunning(dialog);
}

void FilterDock::ScheduleCommit() {
    // Several changes before the timer fires share one OK, pressed after the current handler has
    // returned.
    if (commitPending_) return;
    commitPending_ = true;
    QTimer::singleShot(0, this, [this] { CommitNow(); });
}

void FilterDock::CommitNow() {
    // Cleared first, so a change made during the click can schedule the next OK.
    commitPending_ = false;
    HWND d = Dialog();
    if (!d) return;
    if (HWND ok = GetDlgItem(d, IDOK)) tarnhost::UserClick(ok);
}

}  // namespace tarnwick_desktop
