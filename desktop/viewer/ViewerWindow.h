// tarnwick view: a frame (or a sequence) keyed live through the plug-in. The image fills the
// window; the filter's Control dialog, or the effect's rollup pages, are docked beside it, and
// every change there keys the frame again on the worker thread. A click on the image picks the
// key colour into the dialog's swatch, as a person would pick it there.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "plugin_host/FilterBlock.h"
#include "plugin_host/PluginHost.h"
#include "tarnhost/Loader.h"
#include "tarnhost/Scenes.h"
#include "viewer/FrameList.h"
#include "viewer/ImageView.h"
#include "viewer/KeyWorker.h"

class QComboBox;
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
    std::string tarnwickPath;                 // the command-line tool, for saving frames
    std::optional<std::string> pluginOption;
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
    // The generation of the last frame asked of the worker.
    std::uint64_t Requested() const { return requested_; }
    // Every change so far is keyed and on screen, the whole frame keyed too.
    bool Settled() const;
    // The generation whose pictures were painted last (they may be of the pixels in view alone).
    std::uint64_t Painted() const { return painted_; }
    std::size_t FrameIndex() const { return frameIndex_; }
    void SetFrameIndex(std::size_t index);
    void SetPickSize(int size);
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
    void EffectChanged();
    // Asks where to save with Qt's own file dialog (the same on every desktop); "" when cancelled.
    QString AskSavePath(const QString& title, const QString& start, const QString& filter, bool confirmOverwrite);
    bool SaveSettingsAs();
    bool SaveFrame();
    bool SaveSequence();
    bool RunTool(const std::vector<QStringList>& runs, int framesPerRun, int total, const QString& what);

    const tarnhost::Plugin& plugin_;
    HWND host_;
    ViewerSetup setup_;
    std::size_t frameIndex_ = 0;
    int pickSize_ = 1;

    ImageView* image_ = nullptr;
    QDockWidget* dockWidget_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* frameLabel_ = nullptr;
    QLabel* pixelLabel_ = nullptr;
    QComboBox* pickBox_ = nullptr;
    std::shared_ptr<const DisplayColour> colour_;  // loaded when the display menu is first opened
    std::shared_ptr<const tarnwick_colour::ColourTransform> display_;

    tarnwick_engine::FilterPtr filter_;
    std::unique_ptr<FilterDock> dock_;
    Effect* effect_ = nullptr;
    std::unique_ptr<EffectPages> pages_;
    std::string effectText_;  // the scene as last handed to the worker
    KeySettings settings_;

    std::shared_ptr<const KeyResult> shown_;
    std::uint64_t requested_ = 0;
    std::uint64_t painted_ = 0;
    bool viewMoved_ = false;  // a request for the new view is on its way
    std::unique_ptr<KeyWorker> worker_;  // last: it calls back into the window
};

}  // namespace tarnwick_desktop
