#include "ui/UninstallerDialog.h"
#include "style/Fonts.h"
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
    dialog.uninstallButton.setButtonText ("close");
    dialog.uninstallDone = true;
    dialog.resized();
}

void expectBounds (const juce::Component& c, juce::Rectangle<int> expected)
{
    SCOPED_TRACE (c.getName().toStdString());
    EXPECT_EQ (c.getBounds().toString(), expected.toString());
}
} // namespace

TEST (UninstallerDialog, ControlsTextsAndItems)
{
    UninstallerDialog dialog;

    EXPECT_FALSE (dialog.uninstallDone);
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
    EXPECT_TRUE (dialog.payloads.isEmpty());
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
    EXPECT_TRUE (dialog.uninstallDone);
    EXPECT_EQ (dialog.uninstallButton.getButtonText(), "close");
}
