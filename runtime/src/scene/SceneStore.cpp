// Live scenes: saving their effects and what those reference, and loading them back all or
// nothing.
#include <map>
#include <sstream>

#include "ChunkIO.h"
#include "SceneFiles.h"
#include "SceneRefs.h"
#include "params/HostParamBlock.h"
#include "tarnhost/Loader.h"
#include "tarnhost/SceneDocument.h"
#include "tarnhost/Scenes.h"
#include "util/HexText.h"

namespace tarnhost {
namespace {

void SetError(std::string* error, const std::string& message) {
    if (error != nullptr) *error = message;
}

std::string ClassNameOf(Animatable& object) {
    CStr name;
    object.ClassNameText(name);
    return name.data();
}

// ---- Saving ---------------------------------------------------------------------------------

class SceneWriter {
public:
    // Turns live objects into a document by working through a queue. The scene's effects take the
    // first indices, then each newly met reference target gets the next one. Use a writer for one
    // call only: the document is moved out at the end and the index map is not cleared.
    std::optional<SceneDocument> Describe(const Scene& scene, std::string* error) {
        for (Effect* e : scene.Effects()) {
            if (index_.count(e) != 0) return Failed(error, "an effect appears twice in the scene");
            // All scene effects are entered before any is described, so DescribeEffect recognises
            // a reference to one that comes later in the scene as well. The empty SceneEffect
            // reserves the place and is overwritten when its turn comes.
            index_[e] = doc_.objects.size();
            sceneEffects_.push_back(e);
            doc_.effects.push_back(doc_.objects.size());
            doc_.objects.emplace_back(SceneEffect{});
            todo_.push_back(e);
        }
        for (std::size_t i = 0; i < todo_.size(); ++i) {
            ReferenceTarget* t = todo_[i];
            const std::size_t at = index_[t];
            if (HostParamBlock* b = AsHostBlock(dynamic_cast<IParamBlock*>(t))) {
                // Anything queued that is not a host parameter block is an Effect: the scene
                // supplies effects, and DescribeEffect queues only these two kinds. The
                // static_cast in the next branch depends on that.
                doc_.objects[at] = DescribeBlock(*b);
            } else if (!DescribeEffect(*static_cast<Effect*>(t), at, error)) {
                return std::nullopt;
            }
        }
        return std::move(doc_);
    }

private:
    std::optional<SceneDocument> Failed(std::string* error, const std::string& message) {
        SetError(error, "cannot save the scene: " + message);
        return std::nullopt;
    }

    static SceneBlock DescribeBlock(HostParamBlock& b) {
        SceneBlock block;
        block.version = b.GetVersion();
        for (int i = 0; i < b.Count(); ++i) {
            const ParamSlot& s = *b.Slot(i);
            block.params.push_back(SceneParam{s.info, s.value, s.keys});
        }
        return block;
    }

    // Fills a local SceneEffect and stores it at index `at` only when complete. doc_.objects can
    // grow and move its elements during the loop over the references, so a reference or pointer to
    // the entry must not be held across it.
    bool DescribeEffect(Effect& e, std::size_t at, std::string* error) {
        SceneEffect out;
        out.className = ClassNameOf(e);
        const std::string what = "object " + std::to_string(at) + " (\"" + out.className + "\")";
        out.superClassId = e.SuperClassID();
        out.classId = e.ClassID();
        if (out.superClassId != RENDER_EFFECT_CLASS_ID) {
            Failed(error, what + " is not a render effect");
            return false;
        }
        ChunkWriter writer;
        const IOResult saved = e.Save(&writer);
        out.state = writer.Take();
        // Both must be good: the effect's own answer and the writer's state, since an effect may
        // report success although a write went wrong.
        if (saved != IO_OK || !writer.Ok()) {
            Failed(error, what + " could not save its state");
            return false;
        }
        const int refs = e.NumRefs();
        for (int r = 0; r < refs; ++r) {
            ReferenceTarget* t = e.GetReference(r);
            if (t == nullptr) {
                out.refs.push_back(std::nullopt);
                continue;
            }
            auto known = index_.find(t);
            // The target already has an index. If it is a scene effect the save fails, by the same
            // rule that Check applies; otherwise the existing index is used again, so a block
            // shared by two effects is stored once and is shared again after loading.
            if (known != index_.end()) {
                for (const Effect* s : sceneEffects_)
                    if (s == t) {
                        Failed(error, what + " references effect " + std::to_string(known->second) +
                                          " of the scene, which scene files cannot hold");
                        return false;
                    }
                out.refs.push_back(known->second);
                continue;
            }
            const bool block = AsHostBlock(dynamic_cast<IParamBlock*>(t)) != nullptr;
            if (!block && (t->SuperClassID() != RENDER_EFFECT_CLASS_ID || dynamic_cast<Effect*>(t) == nullptr)) {
                Failed(error, what + " reference " + std::to_string(r) + " is a \"" + ClassNameOf(*t) +
                                  "\", which scene files cannot hold");
                return false;
            }
            // The index is given out before the target is described, so the reference can be
            // written now and a later reference to the same object finds it. With five objects so
            // far the target becomes number 5, and its placeholder lands at exactly that place.
            index_[t] = doc_.objects.size();
            out.refs.push_back(doc_.objects.size());
            doc_.objects.emplace_back(SceneEffect{});
            todo_.push_back(t);
        }
        doc_.objects[at] = std::move(out);
        return true;
    }

    SceneDocument doc_;
    std::map<const ReferenceTarget*, std::size_t> index_;
    std::vector<const Effect*> sceneEffects_;
    std::vector<ReferenceTarget*> todo_;
};

// ---- Loading --------------------------------------------------------------------------------

ClassDesc* FindEffectClass(const std::vector<const Plugin*>& plugins, const SceneEffect& e) {
    for (const Plugin* p : plugins)
        if (p != nullptr)
            if (ClassDesc* d = p->FindClass(e.superClassId, e.classId)) return d;
    return nullptr;
}

// Returns a block that nobody references yet, so the caller must hold it or delete it. Values are
// assigned by position, which works because the descriptors are built from b.params in the same
// order. If one assignment fails the half-filled block is deleted.
HostParamBlock* MakeBlock(const SceneBlock& b) {
    std::vector<ParamBlockDescID> desc;
    try {
        for (const auto& p : b.params) desc.push_back({p.info.type, nullptr, p.info.animatable ? TRUE : FALSE, p.info.id});
    } catch (...) {
        return nullptr;
    }
    HostParamBlock* block = CreateHostParamBlock(desc.data(), static_cast<int>(desc.size()), b.version);
    if (block == nullptr) return nullptr;
    for (int i = 0; i < static_cast<int>(b.params.size()); ++i) {
        if (!block->Assign(i, b.params[i].value, b.params[i].keys)) {
            block->DeleteThis();
            return nullptr;
        }
    }
    return block;
}

// Keeps references to the document and the plug-in list, so both must outlive the loader. made_
// runs parallel to doc_.objects: entry i is the live object for document object i. The document
// must have passed Check, as its indices are used without bounds tests.
class SceneLoader {
public:
    SceneLoader(const SceneDocument& doc, const std::vector<const Plugin*>& plugins)
        : doc_(doc), plugins_(plugins), made_(doc.objects.size(), nullptr) {}

    ~SceneLoader() {
        // Callbacks of a load that did not finish never run. Then the hold goes (a member,
        // destroyed after this body): whatever the new scene does not reference is freed.
        reader_.DropPostLoadCallbacks();
    }

    // Works in full passes: find classes, create, load states, connect references, run callbacks,
    // build the scene. Each pass finishes for all objects before the next begins, so a reference
    // can point forward to a later object. A failure at any point returns null and leaves the
    // clean-up to the destructor.
    std::unique_ptr<Scene> Load(std::string* error) {
        // Looking up every class first means a missing plug-in is reported before any object has
        // been created. Entries for parameter blocks stay null and are not used.
        std::vector<ClassDesc*> classes(doc_.objects.size(), nullptr);
        for (std::size_t i = 0; i < doc_.objects.size(); ++i) {
            const auto* e = std::get_if<SceneEffect>(&doc_.objects[i]);
            if (e == nullptr) continue;
            classes[i] = FindEffectClass(plugins_, *e);
            if (classes[i] == nullptr)
                return Failed(error, i, "no loaded plug-in offers the render effect class " + ClassIdText(e->classId) +
                                            (e->className.empty() ? "" : " (\"" + e->className + "\")"));
        }

        for (std::size_t i = 0; i < doc_.objects.size(); ++i) {
            ReferenceTarget* made = nullptr;
            if (std::holds_alternative<SceneEffect>(doc_.objects[i])) {
                made = static_cast<Effect*>(classes[i]->Create(TRUE));
                if (made == nullptr) return Failed(error, i, "the plug-in could not create the effect");
            } else {
                made = MakeBlock(std::get<SceneBlock>(doc_.objects[i]));
                if (made == nullptr) return Failed(error, i, "could not create the parameter block");
            }
            // Held at once, so that a failure in a later step frees it along with the loader's
            // hold. If the hold itself fails nothing owns the object, and it has to be deleted by
            // hand.
            if (!hold_.Hold(made)) {
                made->DeleteThis();
                return Failed(error, i, "out of memory");
            }
            made_[i] = made;
        }
        for (std::size_t i = 0; i < doc_.objects.size(); ++i) {
            const auto* e = std::get_if<SceneEffect>(&doc_.objects[i]);
            if (e == nullptr) continue;
            // One reader serves all effects and is pointed at each saved state in turn. It lives
            // until the end of the load because it also collects the callbacks that run after the
            // references are in place.
            reader_.Reset(&e->state);
            const IOResult loaded = made_[i]->Load(&reader_);
            // Damage the runtime's own code noticed fails the load even when the effect's Load
            // answered success.
            if (auto chunk = reader_.Overrun())
                return Failed(error, i, "the saved state is damaged: chunk " + std::to_string(*chunk) +
                                            " is shorter than the effect reads");
            if (const auto& problem = reader_.FirstProblem())
                return Failed(error, i, "the saved state is damaged: " + problem->what);
            if (loaded != IO_OK) return Failed(error, i, "the effect could not load its saved state");
            reader_.Reset(nullptr);
        }
        if (!reader_.CallbacksKept()) return Failed(error, std::nullopt, "out of memory");
        for (std::size_t i = 0; i < doc_.objects.size(); ++i) {
            const auto* e = std::get_if<SceneEffect>(&doc_.objects[i]);
            if (e == nullptr) continue;
            const int refs = made_[i]->NumRefs();
            // A file may give fewer references than the effect has, and the rest are then left
            // untouched, but not more. A negative count is taken as 0; cast directly, -1 would
            // become a huge number and let any list through.
            if (e->refs.size() > static_cast<std::size_t>(refs < 0 ? 0 : refs))
                return Failed(error, i, "the file gives " + std::to_string(e->refs.size()) + " references, the effect has " +
                                            std::to_string(refs));
            for (std::size_t r = 0; r < e->refs.size(); ++r) {
                // An empty slot means no call at all, so whatever the effect has at that reference
                // remains.
                if (!e->refs[r]) continue;
                if (made_[i]->MakeRefByID(FOREVER, static_cast<int>(r), made_[*e->refs[r]]) != REF_SUCCEED)
                    return Failed(error, i, "reference " + std::to_string(r) + " could not be restored");
            }
        }
        // Run only now, when all states are loaded and all references connected, so a callback can
        // look at the finished objects. A problem may be recorded during the callbacks too, hence
        // the second look at FirstProblem.
        reader_.RunPostLoadCallbacks();
        if (const auto& problem = reader_.FirstProblem())
            return Failed(error, IndexOf(problem->object), problem->what);

        // The new scene takes its own references while the loader still holds everything. When the
        // loader goes afterwards, the effects and what they reference survive through the scene.
        auto scene = std::make_unique<Scene>();
        for (std::size_t e : doc_.effects)
            if (!scene->AddEffect(static_cast<Effect*>(made_[e]))) return Failed(error, e, "out of memory");
        return scene;
    }

private:
    std::optional<std::size_t> IndexOf(const ReferenceTarget* object) const {
        for (std::size_t i = 0; i < made_.size(); ++i)
            if (made_[i] == object && object != nullptr) return i;
        return std::nullopt;
    }

    // Puts the object's place in front when it is known, giving for instance "objects[2]: out of
    // memory", and returns null so that callers can report and leave in one statement.
    std::unique_ptr<Scene> Failed(std::string* error, std::optional<std::size_t> object, const std::string& what) {
        SetError(error, object ? "objects[" + std::to_string(*object) + "]: " + what : what);
        return nullptr;
    }

    const SceneDocument& doc_;
    const std::vector<const Plugin*>& plugins_;
    SceneRefs hold_;  // declared first, destroyed last
    ChunkReader reader_;
    std::vector<ReferenceTarget*> made_;
};

}  // namespace

Scene::Scene() : refs_(std::make_unique<SceneRefs>()) {}

// Dropping the scene's references frees every effect nobody else references, and with them
// their blocks.
Scene::~Scene() = default;

bool Scene::AddEffect(Effect* effect) { return refs_->Hold(effect); }

// Builds a new list on each call and leaves out effects that are gone. The cast is valid because
// AddEffect accepts nothing but effects.
std::vector<Effect*> Scene::Effects() const {
    std::vector<Effect*> effects;
    for (ReferenceTarget* t : refs_->Held()) effects.push_back(static_cast<Effect*>(t));
    return effects;
}

// Counts living effects only: if the first of three goes away, the former At(1) becomes At(0).
// Past the end the answer is null.
Effect* Scene::At(std::size_t i) const {
    const std::vector<Effect*> effects = Effects();
    return i < effects.size() ? effects[i] : nullptr;
}

// The super class is checked before Create, because the cast to Effect depends on it. Create gets
// FALSE here and TRUE in SceneLoader::Load, where a saved state follows. When the scene cannot
// hold the new effect, nothing else owns it and it is deleted here.
std::unique_ptr<Scene> SceneWithEffect(ClassDesc& effectClass, std::string* error) {
    if (effectClass.SuperClassID() != RENDER_EFFECT_CLASS_ID) {
        SetError(error, std::string("\"") + (effectClass.ClassName() ? effectClass.ClassName() : "") +
                            "\" is not a render effect");
        return nullptr;
    }
    auto* e = static_cast<Effect*>(effectClass.Create(FALSE));
    if (e == nullptr) {
        SetError(error, std::string("the class \"") + (effectClass.ClassName() ? effectClass.ClassName() : "") +
                            "\" could not create an effect");
        return nullptr;
    }
    auto scene = std::make_unique<Scene>();
    if (!scene->AddEffect(e)) {
        e->DeleteThis();
        SetError(error, "out of memory");
        return nullptr;
    }
    return scene;
}

std::optional<std::string> SaveSceneToString(const Scene& scene, std::string* error) {
    try {
        SceneWriter writer;
        std::optional<SceneDocument> doc = writer.Describe(scene, error);
        if (!doc) return std::nullopt;
        // Catches what the writer copies without judging, such as a NaN value, keys out of order
        // or an effect that references itself. The text is made only from a document that the
        // loader's own check would accept.
        if (auto problem = CheckSceneDocument(*doc)) {
            SetError(error, "cannot save the scene: " + *problem);
            return std::nullopt;
        }
        return WriteSceneDocument(*doc);
    } catch (const std::exception& e) {
        SetError(error, std::string("cannot save the scene: ") + e.what());
        return std::nullopt;
    }
}

// The complete text exists before the file is touched, so a scene that cannot be described leaves
// the old file as it was. Messages start with the path, and the system's answer is added only when
// replacing fails.
bool SaveSceneFile(const Scene& scene, const std::string& path, std::string* error) {
    std::string why;
    std::optional<std::string> text = SaveSceneToString(scene, &why);
    if (!text) {
        SetError(error, path + ": " + why);
        return false;
    }
    std::string system;
    switch (ReplaceSceneFile(path, *text, &system)) {
    case SceneFileWrite::Done: break;
    case SceneFileWrite::CannotWriteTemporary:
        SetError(error, path + ": cannot write the scene file (check the folder exists and is writable)");
        return false;
    case SceneFileWrite::CannotReplace:
        SetError(error, path + ": cannot write the scene file: " + system);
        return false;
    }
    return true;
}

std::unique_ptr<Scene> LoadSceneFromString(std::string_view bytes, const std::vector<const Plugin*>& plugins,
                                           std::string* error) {
    SceneParseResult parsed = ParseSceneDocument(bytes);
    if (const std::string* message = std::get_if<std::string>(&parsed)) {
        SetError(error, *message);
        return nullptr;
    }
    return LoadScene(std::get<SceneDocument>(parsed), plugins, error);
}

// Checks the document even though ParseSceneDocument has already done so for text, because callers
// can pass one they built themselves and SceneLoader relies on valid indices. The loader is local,
// so its hold is released before this function returns.
std::unique_ptr<Scene> LoadScene(const SceneDocument& document, const std::vector<const Plugin*>& plugins,
                                 std::string* error) {
    if (auto problem = CheckSceneDocument(document)) {
        SetError(error, *problem);
        return nullptr;
    }
    try {
        SceneLoader loader(document, plugins);
        return loader.Load(error);
    } catch (const std::exception& e) {
        SetError(error, std::string("cannot load the scene: ") + e.what());
        return nullptr;
    }
}

std::unique_ptr<Scene> LoadSceneFile(const std::string& path, const std::vector<const Plugin*>& plugins,
                                     std::string* error) {
    std::string bytes;
    switch (ReadSceneFileBytes(path, bytes)) {
    case SceneFileRead::Done: break;
    case SceneFileRead::IsFolder:
        SetError(error, path + ": is a folder, not a scene file");
        return nullptr;
    case SceneFileRead::CannotOpen:
        SetError(error, path + ": cannot open the scene file");
        return nullptr;
    case SceneFileRead::CannotRead:
        SetError(error, path + ": cannot read the scene file");
        return nullptr;
    }
    // The inner message is collected separately so the path can go in front, as in "a.scene:
    // objects[0]: out of memory". On success `error` is left unchanged.
    std::string why;
    auto scene = LoadSceneFromString(bytes, plugins, &why);
    if (scene == nullptr) SetError(error, path + ": " + why);
    return scene;
}

}  // namespace tarnhost
