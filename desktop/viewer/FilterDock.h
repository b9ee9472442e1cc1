// The filter's Control dialog docked beside the viewer and live. The plug-in's dialog is
// modal and stores its values only on OK, so the dock runs it modally, over and over, inside
// the viewer's own event loop: whenever a control changes, the dock presses OK for the person
// (the filter stores exactly what OK stores), hands the block on, and opens the dialog again
// at once on the same widgets, so a drag or the focus carries over. What the person does on
// the widgets between an OK and the reopening is kept and done on the dialog opened next, so
// no change is lost. The person's own OK does the same; Cancel goes back to the block the
// viewer started with. Load puts a block in (an undo): the dialog is ended without storing
// what it shows, the filter reads the block, and the dialog opens again showing it.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "dialogs/DialogView.h"
#include "plugin_host/FilterBlock.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/DialogDriver.h"

namespace tarnwick_desktop {

class FilterDock final : public QObject, private tarnhost::DialogDriver {
    Q_OBJECT
public:
    FilterDock(ImageFilter& filter, HWND host, const tarnwick_engine::FilterBlock& start, QWidget* parent);
    ~FilterDock() override;

    // The dialog's view, made when the dialog first opens (null before).
    DialogView* View() const { return view_; }
    // The block the filter holds now.
    tarnwick_engine::FilterBlock Block() const { return block_; }
    // The dialog is open and waiting.
    HWND Dialog() const;

    // Opens the dialog and keeps it open until Stop; returns then (runs the event loop).
    void Run();
    // Closes the dialog for good; Run returns.
    void Stop();
    // Run has been called and not returned.
    bool Running() const { return running_; }
    // Makes `block` the filter's and the dialog's (blockChanged follows, when it differs).
    void Load(const tarnwick_engine::FilterBlock& block);
    // Presses OK now if a control changed since the last OK (a pick, a test).
    void CommitNow();
    // A change waits for its OK, or the dialog is being opened again (and may hold changes).
    bool Busy() const { return commitPending_ || load_ || !Dialog() || (view_ && view_->HeldActions() > 0); }

signals:
    void viewReady(DialogView* view);
    // The filter holds a new block (after OK, or Cancel going back to the start).
    void blockChanged(const tarnwick_engine::FilterBlock& block);
    // The dialog could not be opened (the message says why); Run has returned.
    void failed(const QString& message);

private:
    void DialogCreated(HWND dialog) override;
    bool WaitForInput(HWND dialog) override;
    void ScheduleCommit();
    void EndForLoad();

    ImageFilter& filter_;
    HWND host_;
    tarnwick_engine::FilterBlock start_;
    tarnwick_engine::FilterBlock block_;
    QPointer<QWidget> parent_;
    QPointer<DialogView> view_;
    HWND dialog_ = nullptr;
    bool stopping_ = false;
    bool running_ = false;
    bool commitPending_ = false;
    std::optional<tarnwick_engine::FilterBlock> load_;  // to be read once the dialog has ended
    bool opening_ = false;  // between a dialog's creation and its first wait: its own set-up
};

}  // namespace tarnwick_desktop
