#include "ui/UninstallerDialog.h"
#include "style/Fonts.h"
#include "style/MenuLookAndFeel.h"
#include "support/DialogProbe.h"
#include "support/Gui.h"
#include "support/Parts.h"
#include <gtest/gtest.h>

namespace
{
using testsupport::asShownInLog;

const juce::String welcomeText =
    "Welcome to the narvo audio processor uninstaller.\r\n\r\n"
    "This program will uninstall all binaries and files installed by the narvo package.\r\n\r\n";

const juce::String heading = "Welcome to the narvo audio processor uninstaller.\r\n\r\n";

void finish (UninstallerDialog& dialog)
{
    UninstallerDialogProbe::finish (dialog);
}

void expectBounds (const juce::Component& c, juce::Rectangle<int> expected)
{
    SCOPED_TRACE (c.getName().toStdString());
    EXPECT_EQ (c.getBounds().toString(), expected.toString());
}

// The program's look-and-feel, with the preset list opened inside the window
// instead of in a window of the display's own.
struct InWindowPopups : MenuLookAndFeel
{
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label) override
    {
        return MenuLookAndFeel::getOptionsForComboBoxPopupMenu (box, label).withParentComponent (box.getParentComponent());
    }
};

// The dialog as the application shows it, drawn with the program's
// look-and-feel in a window that has the keyboard focus. Nothing in it is
// focused until the window hands the focus on.
struct ShownDialog
{
    ShownDialog()
    {
        window.setLookAndFeel (&lookAndFeel);
        dialog.setSize (700, 600);
    }

    ~ShownDialog()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        window.setLookAndFeel (nullptr);
    }

    // The dialog as drawn, the focus ring included.
    juce::Image picture()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the ring follows the focus asynchronously
        return dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
    }

    InWindowPopups lookAndFeel;
    UninstallerDialog dialog;
    testsupport::FocusedRecordingWindow window { dialog };
};

const juce::KeyPress tab { juce::KeyPress::tabKey };
const juce::KeyPress shiftTab { juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0 };
const juce::KeyPress space { juce::KeyPress::spaceKey };
const juce::KeyPress enter { juce::KeyPress::returnKey };
const juce::KeyPress up { juce::KeyPress::upKey };
const juce::KeyPress down { juce::KeyPress::downKey };

// Pixels in the focus ring's accent colour within the area.
int accentPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getARGB() == 0xff75a8bd)
                ++count;
    return count;
}

// The number of pixels that differ between two pictures of one size.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++count;
    return count;
}

juce::Rectangle<int> ringArea (const juce::Component& c)
{
    return c.getBounds().expanded (MenuLookAndFeel::focusRingMargin);
}
} // namespace

TEST (UninstallerDialog, ControlsTextsAndItems)
{
    UninstallerDialog dialog;

    EXPECT_FALSE (dialog.uninstallDone());
    EXPECT_EQ (dialog.uninstallButton.getButtonText(), "Uninstall narvo and all of its components");
    EXPECT_EQ (dialog.uninstallButton.getName(), "Uninstall narvo and all of its components");
    EXPECT_EQ (dialog.presetsLabel.getName(), "presetsLabel");
    EXPECT_EQ (dialog.presetsLabel.getText(), "What do you want to do with possible user presets?");
    EXPECT_EQ (dialog.presetsBox.getName(), "presetsBox");
    EXPECT_TRUE (dialog.logEditor.getName().isEmpty());
    EXPECT_TRUE (dialog.logEditor.isMultiLine());
    EXPECT_TRUE (dialog.logEditor.isReadOnly());
    EXPECT_FALSE (dialog.presetsBox.isTextEditable());

    ASSERT_EQ (dialog.presetsBox.getNumItems(), 2);
    EXPECT_EQ (dialog.presetsBox.getItemId (0), 1);
    EXPECT_EQ (dialog.presetsBox.getItemText (0), "Don't do anything, you need to remove them manually");
    EXPECT_EQ (dialog.presetsBox.getItemId (1), 2);
    EXPECT_EQ (dialog.presetsBox.getItemText (1), "Delete them");
    EXPECT_EQ (dialog.presetsBox.getSelectedId(), 1);
    EXPECT_TRUE (dialog.payloads().isEmpty());
}

TEST (UninstallerDialog, WelcomeTextIsWrittenOncePerLayoutWithItsTwoFonts)
{
    UninstallerDialog dialog;
    dialog.setSize (700, 600);

    EXPECT_EQ (dialog.logEditor.getText(), asShownInLog (welcomeText));
    EXPECT_EQ (dialog.logEditor.getCaretPosition(), 0);

    // The heading's two lines are laid out in the 32-high heading font, so the
    // second paragraph starts at least 64 further down; its own glyphs are as
    // wide as in the 14-high body font, and the heading's are much wider.
    const int bodyStart = asShownInLog (heading).length();
    auto headingGlyph = dialog.logEditor.getTextBounds ({ 0, 1 }).getBounds();
    auto bodyGlyph = dialog.logEditor.getTextBounds ({ bodyStart, bodyStart + 1 }).getBounds();
    EXPECT_GE (bodyGlyph.getY() - headingGlyph.getY(), 64);
    EXPECT_LT (bodyGlyph.getY() - headingGlyph.getY(), 100);
    EXPECT_NEAR (bodyGlyph.getWidth(), juce::GlyphArrangement::getStringWidth (Fonts::defaultSans(), "T"), 1.5);
    EXPECT_GT (headingGlyph.getWidth(), 2 * juce::GlyphArrangement::getStringWidth (Fonts::defaultSans(), "W"));

    // The heading's line is as high as its font, so its top is not cut off.
    EXPECT_GE (headingGlyph.getHeight(), 32);
    EXPECT_LE (bodyGlyph.getHeight(), 17);

    dialog.logEditor.setCaretPosition (20);
    dialog.setSize (650, 580);
    EXPECT_EQ (dialog.logEditor.getText(), asShownInLog (welcomeText));
    EXPECT_EQ (dialog.logEditor.getCaretPosition(), 0);

    dialog.resized();
    EXPECT_EQ (dialog.logEditor.getText(), asShownInLog (welcomeText));
}

TEST (UninstallerDialog, BoundsAt700By600InBothStates)
{
    UninstallerDialog dialog;
    dialog.setSize (700, 600);

    const int readyWidth = dialog.uninstallButton.getWidth();
    EXPECT_GT (readyWidth, 0);
    EXPECT_LE (readyWidth, 680);
    expectBounds (dialog.logEditor, { 10, 10, 680, 478 });
    expectBounds (dialog.presetsLabel, { 10, 498, 680, 24 });
    expectBounds (dialog.presetsBox, { 10, 522, 680, 24 });
    expectBounds (dialog.uninstallButton, { 690 - readyWidth, 566, readyWidth, 24 });
    EXPECT_TRUE (dialog.presetsBox.isVisible());
    EXPECT_TRUE (dialog.presetsLabel.isVisible());

    finish (dialog);

    const int closeWidth = dialog.uninstallButton.getWidth();
    EXPECT_LT (closeWidth, readyWidth);
    expectBounds (dialog.logEditor, { 10, 10, 680, 546 });
    expectBounds (dialog.uninstallButton, { 690 - closeWidth, 566, closeWidth, 24 });
    EXPECT_FALSE (dialog.presetsBox.isVisible());
    EXPECT_FALSE (dialog.presetsLabel.isVisible());
}

TEST (UninstallerDialog, LayoutInFinishedStateLeavesTheLogAlone)
{
    UninstallerDialog dialog;
    dialog.setSize (700, 600);
    finish (dialog);

    dialog.logEditor.clear();
    dialog.logEditor.insertTextAtCaret ("the report\r\n");
    dialog.setSize (690, 590);
    dialog.resized();

    EXPECT_EQ (dialog.logEditor.getText(), "the report\n");
}

TEST (UninstallerDialog, SmallSizesAreClampedStripByStrip)
{
    using R = juce::Rectangle<int>;

    struct Row
    {
        int width, height;
        bool finished;
        R button, box, label, log; // the button's width is checked separately
    };

    // Strips come off the bottom in the order button, gap, gap, box, label, gap.
    const Row rows[] = {
        { 700, 122, false, { 0, 88, 0, 24 }, { 10, 44, 680, 24 }, { 10, 20, 680, 24 }, { 10, 10, 680, 0 } },
        { 700, 100, false, { 0, 66, 0, 24 }, { 10, 22, 680, 24 }, { 10, 10, 680, 12 }, { 10, 10, 680, 0 } },
        { 700, 70, false, { 0, 36, 0, 24 }, { 10, 10, 680, 6 }, { 10, 10, 680, 0 }, { 10, 10, 680, 0 } },
        { 700, 50, false, { 0, 16, 0, 24 }, { 10, 10, 680, 0 }, { 10, 10, 680, 0 }, { 10, 10, 680, 0 } },
        { 700, 30, false, { 0, 10, 0, 10 }, { 10, 10, 680, 0 }, { 10, 10, 680, 0 }, { 10, 10, 680, 0 } },
        { 700, 10, false, { 0, 10, 0, 0 }, { 10, 10, 680, 0 }, { 10, 10, 680, 0 }, { 10, 10, 680, 0 } },
        { 700, 0, false, { 0, 10, 0, 0 }, { 10, 10, 680, 0 }, { 10, 10, 680, 0 }, { 10, 10, 680, 0 } },
        { 700, 54, true, { 0, 20, 0, 24 }, {}, {}, { 10, 10, 680, 0 } },
        { 700, 40, true, { 0, 10, 0, 20 }, {}, {}, { 10, 10, 680, 0 } },
        { 15, 600, false, { 10, 566, 0, 24 }, { 10, 522, 0, 24 }, { 10, 498, 0, 24 }, { 10, 10, 0, 478 } },
        { 0, 0, false, { 10, 10, 0, 0 }, { 10, 10, 0, 0 }, { 10, 10, 0, 0 }, { 10, 10, 0, 0 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.width) + " x " + juce::String (row.height) + (row.finished ? " finished" : " ready"));

        UninstallerDialog dialog;
        dialog.setSize (row.width, row.height);
        dialog.resized(); // a 0 x 0 size is no change, so lay out explicitly
        if (row.finished)
            finish (dialog);

        for (auto* c : { (juce::Component*) &dialog.uninstallButton, (juce::Component*) &dialog.presetsBox, (juce::Component*) &dialog.presetsLabel, (juce::Component*) &dialog.logEditor })
        {
            EXPECT_GE (c->getWidth(), 0);
            EXPECT_GE (c->getHeight(), 0);
        }

        // The button sits at the right of its row, as wide as it fits.
        const auto area = dialog.getLocalBounds().reduced (10);
        const auto button = dialog.uninstallButton.getBounds();
        EXPECT_EQ (button.getRight(), area.getRight());
        EXPECT_EQ (button.getY(), row.button.getY());
        EXPECT_EQ (button.getHeight(), row.button.getHeight());
        EXPECT_LE (button.getWidth(), area.getWidth());
        if (row.width < 20)
        {
            EXPECT_EQ (button.getWidth(), 0);
        }

        if (! row.finished)
        {
            expectBounds (dialog.presetsBox, row.box);
            expectBounds (dialog.presetsLabel, row.label);
        }
        expectBounds (dialog.logEditor, row.log);
    }
}

TEST (UninstallerDialog, ClickInFinishedStateWithoutAWindowDoesNothing)
{
    UninstallerDialog dialog;
    dialog.setSize (700, 600);
    finish (dialog);

    dialog.buttonClicked (&dialog.uninstallButton);
    EXPECT_TRUE (dialog.uninstallDone());
    EXPECT_EQ (dialog.uninstallButton.getButtonText(), "close");
}

// Read through the accessibility handlers, as VoiceOver reads them: they
// exist once the dialog is in a window.
TEST (UninstallerDialog, AccessibleTitlesRolesAndValues)
{
    testsupport::FocusedWindow window (true);
    UninstallerDialog dialog;
    window.addAndMakeVisible (dialog);
    window.setBounds (0, 0, 700, 600);
    dialog.setSize (700, 600);
    window.addToDesktop (0);

    auto* box = dialog.presetsBox.getAccessibilityHandler();
    auto* log = dialog.logEditor.getAccessibilityHandler();
    auto* button = dialog.uninstallButton.getAccessibilityHandler();
    ASSERT_NE (box, nullptr);
    ASSERT_NE (log, nullptr);
    ASSERT_NE (button, nullptr);

    EXPECT_EQ (box->getRole(), juce::AccessibilityRole::comboBox);
    EXPECT_EQ (box->getTitle(), "What do you want to do with possible user presets?");
    ASSERT_NE (box->getValueInterface(), nullptr);
    EXPECT_EQ (box->getValueInterface()->getCurrentValueAsString(), "Don't do anything, you need to remove them manually");

    EXPECT_EQ (log->getRole(), juce::AccessibilityRole::staticText);
    EXPECT_EQ (log->getTitle(), "Uninstall log");
    const auto valueOf = [log]
    {
        auto* text = log->getTextInterface();
        return text == nullptr ? juce::String ("(no text)") : text->getText ({ 0, text->getTotalNumCharacters() });
    };
    EXPECT_EQ (valueOf(), asShownInLog (welcomeText));

    EXPECT_EQ (button->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ (button->getTitle(), "Uninstall narvo and all of its components");

    finish (dialog);
    dialog.logEditor.clear();
    dialog.logEditor.insertTextAtCaret ("the report\r\n");
    EXPECT_EQ (valueOf(), "the report\n");
    EXPECT_EQ (dialog.uninstallButton.getAccessibilityHandler()->getTitle(), "close");
}

// Tab's order is the window's from top to bottom, and it goes round; the
// label takes no focus, and what is hidden or disabled is left out.
TEST (UninstallerDialog, TabGoesRoundTheLogThePresetChoiceAndTheButton)
{
    UninstallerDialog dialog;
    dialog.setSize (700, 600);

    const auto order = [&dialog]
    {
        std::vector<juce::Component*> result;
        auto traverser = dialog.logEditor.createKeyboardFocusTraverser();
        for (auto* c : traverser->getAllComponents (&dialog))
            result.push_back (c);
        return result;
    };
    using List = std::vector<juce::Component*>;

    EXPECT_EQ (order(), (List { &dialog.logEditor, &dialog.presetsBox, &dialog.uninstallButton }));
    auto traverser = dialog.uninstallButton.createKeyboardFocusTraverser();
    EXPECT_EQ (traverser->getNextComponent (&dialog.logEditor), &dialog.presetsBox);
    EXPECT_EQ (traverser->getNextComponent (&dialog.presetsBox), &dialog.uninstallButton);
    EXPECT_EQ (traverser->getPreviousComponent (&dialog.presetsBox), &dialog.logEditor);

    // Whatever the layout: at a size that puts every control at one height.
    dialog.setSize (700, 10);
    EXPECT_EQ (order(), (List { &dialog.logEditor, &dialog.presetsBox, &dialog.uninstallButton }));

    dialog.setSize (700, 600);
    finish (dialog);
    EXPECT_EQ (order(), (List { &dialog.logEditor, &dialog.uninstallButton }));
}

// Shown, the window takes the focus and hands it to the preset choice;
// Up and Down change the choice, Space and Return open its list, and no key
// anywhere starts the run but one on the button.
TEST (UninstallerDialog, TheKeyboardStartsOnThePresetChoice)
{
    TESTSUPPORT_SKIP_WITHOUT_SCREEN();
    ShownDialog shown;
    auto& d = shown.dialog;
    ASSERT_TRUE (testsupport::pumpUntil ([&d]
                                         { return d.presetsBox.hasKeyboardFocus (false); },
                                         5000))
        << "the preset choice never got the focus";
    EXPECT_FALSE (d.isKeyboardInUse());

    shown.window.pressKey (down);
    EXPECT_EQ (d.presetsBox.getSelectedId(), 2);
    EXPECT_TRUE (d.isKeyboardInUse());
    shown.window.pressKey (up);
    EXPECT_EQ (d.presetsBox.getSelectedId(), 1);

    for (const auto& key : { space, enter })
    {
        SCOPED_TRACE (key.getTextDescription().toStdString());
        shown.window.pressKey (key);
        EXPECT_TRUE (testsupport::pumpUntil ([&d]
                                             { return d.presetsBox.isPopupActive(); },
                                             5000))
            << "the list did not open";
        juce::PopupMenu::dismissAllActiveMenus();
        d.presetsBox.hidePopup();
        ASSERT_TRUE (testsupport::pumpUntil ([&d]
                                             { return ! d.presetsBox.isPopupActive(); },
                                             5000));
        d.presetsBox.grabKeyboardFocus();
    }

    // Return in the log, the first control, presses nothing either.
    shown.window.pressKey (shiftTab);
    ASSERT_TRUE (d.logEditor.hasKeyboardFocus (false));
    shown.window.pressKey (enter);
    shown.window.pressKey (space);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (d.isRunning());
    EXPECT_TRUE (d.payloads().isEmpty()) << "a key outside the button started the run";
    EXPECT_FALSE (d.uninstallDone());
}

TEST (UninstallerDialog, TabAndShiftTabMoveTheFocusRound)
{
    ShownDialog shown;
    auto& d = shown.dialog;
    ASSERT_TRUE (testsupport::pumpUntil ([&d]
                                         { return d.presetsBox.hasKeyboardFocus (false); },
                                         5000));

    struct Step
    {
        juce::KeyPress key;
        juce::Component* focused;
    };
    const Step steps[] = {
        { tab, &d.uninstallButton },
        { tab, &d.logEditor },
        { tab, &d.presetsBox },
        { shiftTab, &d.logEditor },
        { shiftTab, &d.uninstallButton },
    };

    for (const auto& step : steps)
    {
        shown.window.pressKey (step.key);
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), step.focused) << step.key.getTextDescription();
    }
}

// The ring goes round what the keyboard focused, and a click takes it away:
// then the dialog looks as it did before any key, wherever the focus is.
TEST (UninstallerDialog, TheFocusRingShowsForTheKeyboardOnly)
{
    ShownDialog shown;
    auto& d = shown.dialog;
    ASSERT_TRUE (testsupport::pumpUntil ([&d]
                                         { return d.presetsBox.hasKeyboardFocus (false); },
                                         5000));

    const auto atStart = shown.picture();
    EXPECT_EQ (accentPixels (atStart, d.getLocalBounds()), 0) << "a ring with the focus set by the program";

    shown.window.pressKey (tab);
    ASSERT_TRUE (d.uninstallButton.hasKeyboardFocus (false));
    const auto tabbed = shown.picture();
    EXPECT_GT (accentPixels (tabbed, ringArea (d.uninstallButton)), 100) << "no ring round the button";
    EXPECT_EQ (accentPixels (tabbed, d.uninstallButton.getBounds()), 0) << "the ring covers the button";
    const auto above = d.getLocalBounds().withBottom (ringArea (d.uninstallButton).getY());
    EXPECT_EQ (differingPixels (atStart.getClippedImage (above), tabbed.getClippedImage (above)), 0);

    // A click beside the controls leaves the focus on the button; the
    // dialog then looks as at start, though the focus is elsewhere.
    shown.window.click (d, { 5, 300 });
    ASSERT_TRUE (d.uninstallButton.hasKeyboardFocus (false));
    EXPECT_FALSE (d.isKeyboardInUse());
    EXPECT_EQ (differingPixels (atStart, shown.picture()), 0) << "after a click";

    shown.window.pressKey (tab);
    ASSERT_TRUE (d.logEditor.hasKeyboardFocus (false));
    EXPECT_GT (accentPixels (shown.picture(), ringArea (d.logEditor)), 1000) << "no ring round the log";

    shown.window.pressKey (tab);
    ASSERT_TRUE (d.presetsBox.hasKeyboardFocus (false));
    const auto boxTabbed = shown.picture();
    EXPECT_GT (accentPixels (boxTabbed, ringArea (d.presetsBox)), 100) << "no ring round the preset choice";
    EXPECT_EQ (accentPixels (boxTabbed, ringArea (d.logEditor)), 0) << "the log's ring stayed";

    // Focus the program sets shows no ring either, once a click has come.
    shown.window.click (d, { 5, 300 });
    d.logEditor.grabKeyboardFocus();
    EXPECT_EQ (differingPixels (atStart, shown.picture()), 0) << "the focus set by the program after a click";
}

// Space and Return press the focused button; "close" then asks the window
// to close. A disabled button takes neither.
TEST (UninstallerDialog, SpaceAndReturnPressTheFocusedButton)
{
    for (const auto& key : { space, enter })
    {
        SCOPED_TRACE (key.getTextDescription().toStdString());
        ShownDialog shown;
        auto& d = shown.dialog;
        finish (d);
        ASSERT_TRUE (testsupport::pumpUntil ([&d]
                                             { return d.uninstallButton.hasKeyboardFocus (false); },
                                             5000))
            << "after the run the window hands the focus to the button";

        d.uninstallButton.setEnabled (false);
        shown.window.pressKey (key);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (shown.window.closeRequests, 0) << "a disabled button";

        d.uninstallButton.setEnabled (true);
        d.uninstallButton.grabKeyboardFocus();
        shown.window.pressKey (key);
        EXPECT_EQ (shown.window.closeRequests, 0) << "the click comes through the message queue, after the key";
        EXPECT_TRUE (testsupport::pumpUntil ([&shown]
                                             { return shown.window.closeRequests == 1; },
                                             5000));
    }
}

// The log ignores the keys that move through a text, being read-only: so
// they scroll it.
TEST (UninstallerDialog, TheLogScrollsWithTheKeys)
{
    ShownDialog shown;
    auto& d = shown.dialog;
    finish (d);
    d.logEditor.clear();
    for (int i = 0; i < 200; ++i)
        d.logEditor.insertTextAtCaret ("line " + juce::String (i) + "\r\n");
    d.logEditor.grabKeyboardFocus();
    ASSERT_TRUE (d.logEditor.hasKeyboardFocus (false));

    // The view follows the scroll bar asynchronously.
    const auto topOfText = [&d]
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return d.logEditor.getTextBounds ({ 0, 1 }).getBounds().getY();
    };

    shown.window.pressKey (juce::KeyPress (juce::KeyPress::homeKey));
    const int atTop = topOfText();
    shown.window.pressKey (down);
    const int oneDown = topOfText();
    shown.window.pressKey (juce::KeyPress (juce::KeyPress::pageDownKey));
    const int pageDown = topOfText();
    shown.window.pressKey (juce::KeyPress (juce::KeyPress::endKey));
    const int atEnd = topOfText();

    const int page = d.logEditor.getHeight();
    EXPECT_LT (oneDown, atTop);
    EXPECT_GT (oneDown, atTop - 40) << "Down scrolls by about a line";
    EXPECT_LT (pageDown, oneDown - page * 3 / 4) << "Page Down scrolls by about a page";
    EXPECT_GT (pageDown, oneDown - page) << "Page Down scrolls by no more than a page";
    EXPECT_LT (atEnd, -2000) << "End shows the end of 200 lines";

    shown.window.pressKey (up);
    EXPECT_GT (topOfText(), atEnd);
    shown.window.pressKey (juce::KeyPress (juce::KeyPress::homeKey));
    EXPECT_EQ (topOfText(), atTop);
}
