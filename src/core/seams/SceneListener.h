#pragma once

namespace orvel
{

/** What the scene manager tells its listeners (`SceneManager::Listener`); every callback has an
    empty default. Lives here so that layers below the project (the song controller) can listen
    without including the scene manager. Called on the thread that performs the operation. */
class SceneListener
{
public:
    virtual ~SceneListener() = default;
    virtual void activeSceneChanged (int /*index, -1 for none*/) {}
    virtual void crossfadeStarted (int /*targetIndex*/) {}
    virtual void crossfadeCompleted (int /*targetIndex*/) {}
    virtual void crossfadeProgress (float /*progress 0..1*/) {}
    virtual void sceneContentChanged (int /*index*/) {}
    virtual void scenePending (int /*index*/) {}
};

} // namespace orvel
