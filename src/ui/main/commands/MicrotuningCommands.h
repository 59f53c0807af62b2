#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class OrvelProject;

/** The Microtuning Settings commands over the MTS-ESP tuning: its mode (off, client, master),
    a Scala scale or keyboard map loaded into the master tuning, and the reset to 12-TET, each
    saying on the status line how it went. Nothing happens while there is no project. Message
    thread only. */
class MicrotuningCommands
{
public:
    struct Context
    {
        juce::Component& window;   // the file chooser is shown over it
        OrvelProject* const& project;
        std::function<void (const juce::String&)> setStatusText;
    };

    explicit MicrotuningCommands (Context context);

    /** The "Microtuning Settings" submenu (the menu model's tuning ids). */
    juce::PopupMenu createMenu() const;
    /** 0 off, 1 client, 2 master, with its status text. */
    void setMode (int mode);
    /** Asks for a ".scl" (or ".kbm") file and loads it into the master tuning; one chooser at a
        time, a new one replacing the other. */
    void chooseTuningFile (bool isScale);
    /** Loads a picked tuning file (master mode only) and says how it went. */
    void loadTuningFile (const juce::File& file, bool isScale);
    void reset();

private:
    Context context;
    std::shared_ptr<juce::FileChooser> tuningChooser;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MicrotuningCommands)
    JUCE_DECLARE_NON_COPYABLE (MicrotuningCommands)
};

} // namespace orvel
