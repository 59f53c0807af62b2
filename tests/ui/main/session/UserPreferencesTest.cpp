/*
 * Checks how stored preferences are read, corrected and written back, using the XML form
 * throughout. Attribute strings go through one small helper to show what happens to out-of-range,
 * missing and non-numeric values. An object with changed fields is then written, read again and
 * compared as text. Last, a file on disk is given missing, broken, oversized and foreign contents;
 * a refused file comes back as an empty optional, which is why has_value is checked before a
 * result is used.
 */
#include "TestSupport.h"
#include "ui/main/session/UserPreferences.h"

#include <gtest/gtest.h>

namespace orvel::test::userPreferencesTest
{

UserPreferences readAttributes (const juce::String& attributes)
{
    // The text is pasted into the tag as it stands, so it must be well-formed attributes with
    // their own quotes. parseXML gives null for malformed text, and the next line dereferences the
    // result.
    const auto xml = juce::parseXML ("<OrvelPreferences " + attributes + "/>");
    return UserPreferences::fromXml (*xml, UserPreferences());
}

TEST (UserPreferences, StoredValuesAreBroughtIntoTheirRanges)
{
    // An unknown theme falls back to 0 and not to the nearest valid one: 3 becomes 0, not 2. The
    // OpenGL mode and panel width below are clamped to the nearer end instead, so 7 becomes 2 and
    // 900 becomes 700.
    EXPECT_EQ (readAttributes ("themeId=\"3\"").themeId, 0);
    EXPECT_EQ (readAttributes ("themeId=\"-1\"").themeId, 0);
    EXPECT_EQ (readAttributes ("themeId=\"2\"").themeId, 2);
    EXPECT_EQ (readAttributes ("openGLMode=\"7\"").openGLMode, 2);
    EXPECT_EQ (readAttributes ("openGLMode=\"-4\"").openGLMode, 0);
    EXPECT_EQ (readAttributes ("modPanelWidth=\"100\"").modPanelWidth, 320);
    EXPECT_EQ (readAttributes ("modPanelWidth=\"900\"").modPanelWidth, 700);
    EXPECT_EQ (readAttributes ("").modPanelWidth, 520);   // the current width when missing

    // A factor of 1.005 counts as no scaling and leaves the stored flag off. At 1.25 the reader
    // turns uiScaleUserSet on although the text says 0.
    const auto nearOne = readAttributes ("uiScaleFactor=\"1.005\" uiScaleUserSet=\"0\"");
    EXPECT_FALSE (UserPreferences::isScaleApplied (nearOne.uiScaleFactor));
    EXPECT_FALSE (nearOne.uiScaleUserSet);
    const auto larger = readAttributes ("uiScaleFactor=\"1.25\" uiScaleUserSet=\"0\"");
    EXPECT_FLOAT_EQ (larger.uiScaleFactor, 1.25f);
    EXPECT_TRUE (larger.uiScaleUserSet);
    EXPECT_FLOAT_EQ (readAttributes ("uiScaleFactor=\"9\"").uiScaleFactor, 2.0f);
    // NaN compares false against both limits, so an ordinary range comparison would not settle it;
    // the neutral 1.0 is expected.
    EXPECT_FLOAT_EQ (readAttributes ("uiScaleFactor=\"nan\"").uiScaleFactor, 1.0f);

    // The width must exceed 400 and the height 300: 400 by 800 is refused, while 401 by 301 is
    // kept.
    EXPECT_FALSE (readAttributes ("windowX=\"0\" windowY=\"0\" windowW=\"400\" windowH=\"800\"").windowBounds.has_value());
    EXPECT_FALSE (readAttributes ("windowX=\"0\" windowY=\"0\" windowW=\"800\" windowH=\"300\"").windowBounds.has_value());
    EXPECT_FALSE (readAttributes ("windowX=\"5\" windowY=\"6\" windowH=\"800\"").windowBounds.has_value());
    EXPECT_EQ (readAttributes ("windowX=\"5\" windowY=\"6\" windowW=\"401\" windowH=\"301\"").windowBounds,
               juce::Rectangle<int> (5, 6, 401, 301));
    // A missing position does not drop the window size; it is marked by -1, -1. A missing width,
    // as above, leaves no bounds at all.
    EXPECT_EQ (readAttributes ("windowW=\"900\" windowH=\"700\"").windowBounds, juce::Rectangle<int> (-1, -1, 900, 700));

    const auto defaults = readAttributes ("");
    EXPECT_TRUE (defaults.tooltipsEnabled && defaults.checkForUpdatesOnLaunch && defaults.askToSendCrashReports);
    EXPECT_FALSE (defaults.modPanelVisible || defaults.welcomeShown || defaults.countInEnabled);
    EXPECT_FALSE (defaults.oscListenOnAllInterfaces);
    EXPECT_TRUE (readAttributes ("oscListenOnAllInterfaces=\"1\"").oscListenOnAllInterfaces);
}

TEST (UserPreferences, WrittenPreferencesReadBackInTheirOrder)
{
    UserPreferences p;
    // Booleans such as tooltipsEnabled and welcomeShown get the opposite of their defaults, so one
    // that is lost on reading shows up as a difference.
    p.modPanelVisible = true;
    p.modPanelWidth = 610;
    p.uiScaleFactor = 1.5f;
    p.uiScaleUserSet = true;
    p.tooltipsEnabled = false;
    p.welcomeShown = true;
    p.countInEnabled = true;
    p.checkForUpdatesOnLaunch = false;
    p.askToSendCrashReports = false;
    p.openGLMode = 1;
    p.themeId = 2;
    p.oscListenOnAllInterfaces = true;
    p.windowBounds = juce::Rectangle<int> (10, 20, 1400, 900);
    p.keyboardShortcuts = std::make_shared<juce::XmlElement> ("KeyboardShortcuts");

    const auto xml = p.toXml();
    juce::StringArray names;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));
    // The order is part of the check, so adding, moving or renaming an attribute in toXml means
    // changing this string too.
    EXPECT_EQ (names.joinIntoString (","), "modPanelVisible,modPanelWidth,uiScaleFactor,uiScaleUserSet,tooltipsEnabled,welcomeShown,"
                                           "countInEnabled,checkForUpdatesOnLaunch,askToSendCrashReports,openGLMode,themeId,"
                                           "oscListenOnAllInterfaces,windowX,windowY,windowW,windowH");
    ASSERT_NE (xml->getChildByName ("KeyboardShortcuts"), nullptr);

    const auto back = UserPreferences::fromXml (*xml, UserPreferences());
    // Comparing the whole text covers the shortcuts child along with the attributes.
    EXPECT_EQ (back.toXml()->toString(), xml->toString());

    p.windowBounds.reset();   // no window around the main component
    EXPECT_FALSE (p.toXml()->hasAttribute ("windowW"));
}

TEST (UserPreferences, BrokenHugeOrForeignFilesAreNotRead)
{
    TempFolder folder;
    const auto file = folder / "preferences.xml";
    EXPECT_FALSE (UserPreferences::readFile (file, {}).has_value());   // missing

    ASSERT_TRUE (file.replaceWithText ("<OrvelPreferences themeId=\"2\""));
    EXPECT_FALSE (UserPreferences::readFile (file, {}).has_value());

    const char foreign[] = { '\xff', '\xfe', '\x80', '\x81', '\x00', '\x41' };
    ASSERT_TRUE (file.replaceWithData (foreign, sizeof (foreign)));
    if (const auto read = UserPreferences::readFile (file, {}))   // a byte-order mark makes it a document
    {
        EXPECT_EQ (read->toXml()->toString(), UserPreferences().toXml()->toString());
    }

    // 2 << 20 adds 2,097,152 spaces after a complete element. The XML by itself is well-formed, so
    // it is the size that gets the file refused.
    const auto huge = "<OrvelPreferences themeId=\"2\"/>" + juce::String::repeatedString (" ", 2 << 20);
    ASSERT_TRUE (file.replaceWithText (huge));
    EXPECT_FALSE (UserPreferences::readFile (file, {}).has_value());

    ASSERT_TRUE (file.replaceWithText ("<AnyRoot themeId=\"2\"/>"));   // the root's tag is not examined
    ASSERT_TRUE (UserPreferences::readFile (file, {}).has_value());
    EXPECT_EQ (UserPreferences::readFile (file, {})->themeId, 2);
}

} // namespace orvel::test::userPreferencesTest
