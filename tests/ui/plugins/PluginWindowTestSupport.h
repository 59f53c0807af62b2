#pragma once

// An engine with the program's UI behaviour and an edit, for opening plug-in windows in tests,
// and reading those windows on the X server.

#include "clap/ClapTestSupport.h"
#include "engine/playback/RenderTestSupport.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginManager.h"
#include "support/SyntheticInput.h"
#include "support/X11Session.h"
#include "ui/plugins/ExtendedUIBehaviour.h"
#include "ui/plugins/PluginWindow.h"

#include <cstdlib>
#include <memory>
#include <optional>

namespace orvel::test
{

/** An engine built as the program builds it for windows (its UI behaviour), and one edit. */
struct PluginWindowHost
{
    PluginWindowHost() { tolerateXErrors(); }

    ~PluginWindowHost()
    {
        edit.reset(); // plug-ins, and their windows, before the engine
    }

    /** Inserts a hosted plug-in of the user's known list and waits for its instance. */
    engine::ExternalPlugin* insertHosted (const juce::PluginDescription& description)
    {
        engine.getPluginManager().knownPluginList.addType (description);
        auto* track = edit->getAudioTracks().isEmpty() ? edit->insertNewAudioTrack() : edit->getAudioTracks().getFirst();
        auto p = edit->getPluginCache().createNewPlugin ("vst", description);
        track->getPluginList().insertPlugin (p, 0);
        auto* hosted = dynamic_cast<engine::ExternalPlugin*> (p.get());
        if (hosted == nullptr || ! engine::test::waitFor ([&] { return hosted->getAudioPluginInstance() != nullptr; }))
            return nullptr;
        return hosted;
    }

    /** The CLAP test synth, hosted. */
    engine::ExternalPlugin* insertClapSynth()
    {
        auto found = clapSupport::listFixture ("Synth");
        return found.isEmpty() ? nullptr : insertHosted (*found[0]);
    }

    static PluginWindow* windowOf (engine::Plugin& p)
    {
        return dynamic_cast<PluginWindow*> (p.windowState->pluginWindow.get());
    }

    TempFolder folder;
    engine::Engine engine { std::make_unique<engine::test::FolderPropertyStorage> (folder.get()),
                            std::make_unique<ExtendedUIBehaviour>(),
                            std::make_unique<engine::test::TestEngineBehaviour>() };
    std::unique_ptr<engine::Edit> edit = engine::Edit::createEdit ({ engine });
};

/** The X server the tests run on, read through a client of its own. */
inline std::unique_ptr<X11Session> openX11Session()
{
    const auto* name = std::getenv ("DISPLAY");
    auto session = std::make_unique<X11Session> (name != nullptr ? name : ":0");
    return session->isOpen() ? std::move (session) : nullptr;
}

/** Captures a top-level window as the screen shows it (native child windows included) and saves
    it as build/screenshots/<name>.png. The picture is returned for checks. */
inline juce::Image captureWindowToScreenshot (const X11Session& x11, unsigned long window, const juce::String& name)
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    if (! x11.capture (window, width, height, rgb))
        return {};

    juce::Image image (juce::Image::RGB, width, height, false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto* p = rgb.data() + ((size_t) y * (size_t) width + (size_t) x) * 3;
            pixels.setPixelColour (x, y, juce::Colour (p[0], p[1], p[2]));
        }

    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory().getParentDirectory().getChildFile ("screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    return image;
}

/** How many pixels of an image have exactly this colour. */
inline int countPixels (const juce::Image& image, juce::Colour colour)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getARGB() == colour.withAlpha ((juce::uint8) 255).getARGB())
                ++n;
    return n;
}

} // namespace orvel::test
