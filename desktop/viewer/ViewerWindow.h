// tarnwick view: a frame (or a sequence) keyed live through the plug-in. The image fills the
// window; the filter's Control dialog, or the effect's rollup pages, are docked beside it, and
// every change there keys the frame again on the worker thread. A click on the image picks the
// key colour into the dialog's swatch, as a person would pick it there.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "plugin_host/FilterBlock.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Loader.h"
#include "tarnhost/Scenes.h"
#include "viewer/EditHistory.h"
#include "viewer/FrameList.h"
#include "viewer/ImageView.h"
#include "viewer/FrameCache.h"
#include "viewer/KeyBox.h"
#include "viewer/PlaybackRun.h"
#include "viewer/RefinePanel.h"
#include "viewer/Player.h"
#include "viewer/ScopesWidget.h"
#include "viewer/KeyWorker.h"

class QActionGroup;
class QComboBox;
class QMenu;
class QSlider;
class QDockWidget;

namespace tarnwick_desktop {

class DialogView;
class EffectPages;
class FilterDock;

struct ViewerSetup {
    FrameList frames;
    std::string input;                        // as given (a file or a frame pattern)
    std::optional<tarnwick_engine::FilterBlock> block;  // the filter's (stored or default) block
    std::unique_ptr<tarnhost::Scene> scene;   // or the effect's scene
    std::optional<std::string> scenePath;
    std::optional<std::string> configPath;
    // The matte refinement the key starts with (read from the file beside the block or scene, or
    // --refine-file's).
    tarnwick_refine::RefineSettings refine;
    std::string tarnwickPath;                 // the command-line tool, for saving frames
    std::optional<std::string> pluginOption;
    // Playback's frames a second; unset: a clip's own rate, 24 for images.
    std::optional<double> rate;
    std::size_t cacheBytes = 0;   // decoded frames kept at most (0: a quarter of the memory)
    bool neverAsk = false;  // closing asks nothing about unsaved changes (a screenshot run)
};

class ViewerWindow final : public QMainWindow {
    Q_OBJECT
public:
    ViewerWindow(const tarnhost::Plugin& plugin, HWND host, ViewerSetup setup);
    ~ViewerWindow() override;

    // Starts keying the first frame and opens the docked dialog (returns once it is closed,
    // when the filter keys: the dialog runs modally in the window's event loop).
    void Start();

    ImageView& Image() { return *image_; }
    bool UsesEffect() const { return effect_ != nullptr; }
    // The docked Control dialog's view (filter), or the effect's parameter page.
    DialogView* Controls() const;
    FilterDock* Dock() const { return dock_.get(); }
    EffectPages* Pages() const { return pages_.get(); }
    std::shared_ptr<const KeyResult> Shown() const { return shown_; }
    // The last request's result when it failed (its error says why), else null.
    std::shared_ptr<const KeyResult> Fault() const { return fault_; }
    // The generation of the last frame asked of the worker.
    std::uint64_t Requested() const { return requested_; }
    // Every change so far is keyed and on screen, the whole frame keyed too.
    bool Settled() const;
    // The generation whose pictures were painted last (they may be of the pixels in view alone).
    std::uint64_t Painted() const { return painted_; }
    std::size_t FrameIndex() const { return frameIndex_; }
    void SetFrameIndex(std::size_t index);
    void SetPickSize(int size);
    // What the view shows and the result is laid over (the toolbar's choices).
    void SetMode(ViewMode mode);
    void SetWipe(ViewMode left, ViewMode right);
    void SetBackdropChecker();
    void SetBackdropColour(QColor colour);
    // A background plate: one image, or a frame pattern whose frame of the same number shows
    // under each frame. False with a message in *error when no frame of it is found.
    bool SetBackgroundPlate(const std::string& plate, std::string* error);
    const ViewLooks& Looks() const { return looks_; }
    // The scopes' dock (shown from the View menu) and the region they measure (empty: the frame).
    ScopesWidget& Scopes() { return *scopes_; }
    QDockWidget* ScopesDock() const { return scopesDock_; }
    // The matte refinement's controls (the filter's stages, or the effect's).
    RefinePanel* Refinement() const { return refinePanel_; }
    QDockWidget* RefineDock() const { return refineDock_; }
    void SetScopeRegion(QRect region);
    // Playback of a sequence (the transport bar): from the frame shown, in `mode`.
    void Play();
    void StopPlaying();
    Player& Playback() { return *player_; }
    FrameCache& Cache() { return *cache_; }
    // A typed frame number or timecode (HH:MM:SS:FF at the rate): shows that frame; false with a
    // message in *error when it is none of the sequence's.
    bool GoTo(const QString& text, QString* error);
    // The pixel readout as the status bar shows it.
    QString Readout() const { return pixelLabel_->text(); }

    // Undo and redo of the settings' changes (picks, controls, an effect's keys, the dock's
    // Cancel), a spinner drag being one step.
    const EditHistory& History() const { return history_; }
    void Undo() { StepHistory(true); }
    void Redo() { StepHistory(false); }
    // Writes the settings to the file the viewer was opened with (--config, --scene), or asks
    // for a name when there is none; false when not written (the window said why).
    bool Save();
    // Shows the pictures through a display's view of the colour config (DisplayColour.h); an
    // empty display shows them as stored. False with *error when the config cannot show them so.
    bool SetDisplay(const std::string& display, const std::string& view, std::string* error);

    // The settings in use as the command line reads them: a filter block (--config) or a
    // scene (--scene). False with a message in *error.
    bool SaveSettings(const std::string& path, std::string* error);
    // The command-line options that key exactly like the viewer: --config FILE or --scene FILE
    // (and --frame F for a single image) with the settings saved into FILE.
    QStringList KeyCommandFor(const std::string& input, const std::string& output, const std::string& settingsFile,
                              long long frame) const;

signals:
    // A keyed frame is on screen.
    void frameShown(quint64 generation);
    // The frame asked for could not be read or keyed: the view is blank and says why.
    void faultShown(quint64 generation);
    // A Shift-click or Shift-drag widened the key, or said why it could not (the message).
    void widenDone(const QString& message);
    // Save frame, Save sequence or Save settings is over: written, or not (cancelled, refused,
    // failed; the window said why).
    void saveFinished(bool written);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildToolbar();
    void RequestKey();
    void ViewMoved();
    void Show(std::shared_ptr<KeyResult> result);
    void Pick(QPoint pixel);
    void Hover(QPoint pixel);
    void UpdateReadout();
    void BuildCompareBar();
    void BuildTransport(QToolBar* bar);
    std::shared_ptr<Effect> CopyEffect(const std::string& text, std::string* error);
    // Playback's run keying ahead (PlaybackRun.h): started (again) for the view and settings in
    // use, from the play head on (or from step `first` of `order`), told each step due, and a
    // frame it keyed shown when its time has come.
    void StartKeyer();
    void StartKeyer(PlayOrder order, std::int64_t first);
    // Stops the run without waiting for it on the Qt thread: the passes in flight end, and the
    // run's threads are joined, on a thread of their own.
    void RetireKeyer();
    // A frame run `serial` keyed for `step`, in the run's order.
    void KeyedAhead(std::uint64_t serial, std::int64_t step, std::shared_ptr<KeyResult> result);
    // Shows the newest frame keyed ahead whose step has come (late, when it has passed).
    void ShowReady();
    void ShowAhead(std::shared_ptr<KeyResult> result, std::size_t index, std::int64_t step);
    std::string PlateFileFor(std::size_t index) const;
    // The background plate's frame under frame `index`: a sequence's of the same number (its
    // nearest when it lacks it), a clip's of the same number; none, with *problem saying why,
    // when a clip has no such frame.
    FrameRef PlateFrameFor(std::size_t index, std::string* problem = nullptr) const;
    // The frame of the list at `index`, as the cache knows it.
    FrameRef FrameAt(std::size_t index) const { return {setup_.frames.source, setup_.frames.sourceIndex.at(index)}; }
    void UpdatePlayStats();
    void LooksChanged();
    // The looks a request asks for: the pictures the mode or the wipe needs, the plate's frame.
    ViewLooks WantedLooks() const;
    // Widens the thresholds just enough for the key to take in every pixel of `pixels`.
    void Widen(QRect pixels);
    // The key's box the settings give now (at the frame shown, for the effect).
    std::optional<KeyBox> CurrentBox() const;
    void EffectChanged();
    void OpenEffectPages();
    // Groups the changes a spinner drag on `view` makes into one step.
    void WatchDrags(DialogView* view);
    void Record(std::string state);
    void StepHistory(bool back);
    // Puts the settings back to a state of the history.
    void ApplyState(const std::string& state);
    void HistoryChanged();
    const std::optional<std::string>& SettingsPath() const { return setup_.scene ? setup_.scenePath : setup_.configPath; }
    // Asks where to save with Qt's own file dialog (the same on every desktop); "" when cancelled.
    QString AskSavePath(const QString& title, const QString& start, const QString& filter, bool confirmOverwrite);
    // Where a file dialog opens, and the folder one went to (remembered for later sessions too).
    QString DialogFolder();
    void UseFolder(const QString& folder);
    bool SaveSettingsAs();
    bool SaveFrame();
    bool SaveSequence();
    bool RunTool(const std::vector<QStringList>& runs, int framesPerRun, int total, const QString& what);

    const tarnhost::Plugin& plugin_;
    HWND host_;
    ViewerSetup setup_;
    double rate_ = 24;  // playback's, settled
    std::size_t frameIndex_ = 0;
    int pickSize_ = 1;

    ImageView* image_ = nullptr;
    QDockWidget* dockWidget_ = nullptr;
    QDockWidget* refineDock_ = nullptr;
    RefinePanel* refinePanel_ = nullptr;
    std::uint64_t refineGroup_ = 0;  // the step a refinement control's edit is making (0: none)
    int refineControl_ = -1;         // and its control
    // The filter's state as the history keeps it: the block's bytes, then the refinement's JSON
    // when any stage is on.
    std::string FilterState() const;
    // The state the history keeps of the settings in use: FilterState, or the scene's text with
    // the refinement's JSON after a NUL when any stage is on.
    std::string CurrentState() const;
    void BuildRefineTab();
    // The masks' rectangles outlined over the picture.
    void ShowMaskRects();
    int maskDrawing_ = 0;  // the mask the next drag on the picture draws (0 garbage, 1 holdout)
    // The refinement's light range and softness on the scopes' histograms.
    std::vector<ScopeBand> RefineBands(const std::optional<KeyBox>& box) const;
    QSlider* slider_ = nullptr;
    QLabel* frameLabel_ = nullptr;
    QLabel* pixelLabel_ = nullptr;
    QComboBox* pickBox_ = nullptr;
    QMenu* viewMenu_ = nullptr;  // the View menu: the zoom, the scopes
    QString lastFolder_;  // where the save dialogs open
    ViewLooks looks_;
    std::optional<FrameList> plate_;  // the background plate's frames
    QComboBox* backdropBox_ = nullptr;
    QActionGroup* modes_ = nullptr;
    std::shared_ptr<FrameCache> cache_;
    Player* player_ = nullptr;
    std::unique_ptr<PlaybackRun> keyer_;  // playback's run, keying ahead of the play head
    std::uint64_t runSerial_ = 0;         // of the run in keyer_
    std::map<std::int64_t, std::shared_ptr<KeyResult>> ready_;  // keyed ahead, by step, not yet due
    std::vector<std::future<void>> retired_;  // runs being ended
    QAction* playAction_ = nullptr;
    QLabel* playStats_ = nullptr;
    QElapsedTimer statsClock_;  // since the play stats were last shown
    ScopesWidget* scopes_ = nullptr;
    QDockWidget* scopesDock_ = nullptr;
    QRect scopeRegion_;
    std::shared_ptr<const DisplayColour> colour_;  // loaded when the display menu is first opened
    std::shared_ptr<const tarnwick_colour::ColourTransform> display_;

    tarnwick_engine::FilterPtr filter_;
    std::unique_ptr<FilterDock> dock_;
    Effect* effect_ = nullptr;
    std::unique_ptr<EffectPages> pages_;
    std::string effectText_;  // the scene as last handed to the worker
    KeySettings settings_;
    EditHistory history_;
    std::uint64_t group_ = 0;       // the drag the coming changes belong to (0: none)
    std::uint64_t dragSerial_ = 0;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    bool closing_ = false;  // the person chose to close: nothing more is asked

    std::shared_ptr<const KeyResult> shown_;
    std::shared_ptr<const KeyResult> fault_;  // the last request's, when it failed
    std::uint64_t requested_ = 0;
    std::uint64_t painted_ = 0;
    bool viewMoved_ = false;  // a request for the new view is on its way
    std::unique_ptr<KeyWorker> worker_;  // last: it calls back into the window
};

}  // namespace tarnwick_desktop
