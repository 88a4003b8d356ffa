#include <string>

#include <gtest/gtest.h>

#include "ui/feedback_form.h"
#include "ui/popup_layout.h"
#include "ui/status_bar_text.h"
#include "ui/text_table.h"

namespace
{

using vexa::ButtonRowMetrics;
using vexa::FeedbackForm;
using vexa::FeedbackStatusLine;
using vexa::StatusBarInput;

ButtonRowMetrics popupMetrics(float width, float height)
{
    ButtonRowMetrics metrics;
    metrics.windowWidth = width;
    metrics.windowHeight = height;
    metrics.paddingX = 10.0f;
    metrics.paddingY = 10.0f;
    metrics.spacingX = 8.0f;
    metrics.spacingY = 4.0f;
    metrics.frameHeight = 23.0f;
    metrics.cursorY = 100.0f;
    return metrics;
}

void setContent(FeedbackForm& form, const std::string& text)
{
    form.content.fill('\0');
    text.copy(form.content.data(), form.content.size() - 1);
}

// Checks the button row: 520 px with padding 10 and spacing 8 puts two buttons at 310 and one at 414;
// the row sits on the window's bottom unless the content reaches lower; it never starts left of the
// padding.
TEST(PopupLayout, ButtonRowOrigin)
{
    const vexa::ButtonRowOrigin two = vexa::buttonRowOrigin(popupMetrics(520.0f, 360.0f), 2);
    EXPECT_FLOAT_EQ(two.x, 310.0f);
    EXPECT_FLOAT_EQ(two.y, 360.0f - 10.0f - 23.0f);
    EXPECT_FLOAT_EQ(vexa::buttonRowOrigin(popupMetrics(520.0f, 360.0f), 1).x, 414.0f);

    ButtonRowMetrics tall = popupMetrics(520.0f, 120.0f);
    tall.cursorY = 110.0f;
    EXPECT_FLOAT_EQ(vexa::buttonRowOrigin(tall, 1).y, 114.0f); // below the content, not over it
    EXPECT_FLOAT_EQ(vexa::buttonRowOrigin(popupMetrics(150.0f, 360.0f), 2).x, 10.0f);
    EXPECT_FLOAT_EQ(vexa::buttonRowOrigin(popupMetrics(520.0f, 360.0f), 0).x, 510.0f);
}

// Checks the status bar's split: right-aligned right part, left text cut one spacing before it; in a
// window too narrow the right part starts at the cursor and the left text gets nothing.
TEST(PopupLayout, StatusBarPlacement)
{
    const vexa::StatusBarPlacement wide = vexa::placeStatusBar(8.0f, 1000.0f, 150.0f, 120.0f, 8.0f);
    EXPECT_FLOAT_EQ(wide.rightX, 8.0f + 1000.0f - 270.0f);
    EXPECT_FLOAT_EQ(wide.leftClipX, wide.rightX - 8.0f);
    const vexa::StatusBarPlacement narrow = vexa::placeStatusBar(8.0f, 200.0f, 150.0f, 120.0f, 8.0f);
    EXPECT_FLOAT_EQ(narrow.rightX, 8.0f);
    EXPECT_FLOAT_EQ(narrow.leftClipX, 8.0f);
}

// Checks the texts without a model: zero splats, "Visible --", "--" as the model, and no notice.
TEST(StatusBarText, WithoutModel)
{
    StatusBarInput input;
    input.fps = 59.94f;
    input.frameMs = 16.683f;
    input.countersValid = true;
    input.visibleCount = 5;
    const vexa::StatusBarTexts texts = vexa::statusBarTexts(input);
    EXPECT_EQ(texts.left, "Orbit | 0 Splats | Visible -- | -- | 59.9 fps (16.68 ms)");
    EXPECT_EQ(texts.right, "Pellix Viewer v0.3.0");
    EXPECT_EQ(texts.notice, "");
}

// Checks the texts with a model: the file name after either separator, the visible count and
// percentage once counters exist, and each camera mode's name.
TEST(StatusBarText, WithModelAndModes)
{
    StatusBarInput input;
    input.modelLoaded = true;
    input.modelPath = "/scenes/garden\\bonsai.ply";
    input.splatCount = 1000;
    input.cameraMode = 3;
    EXPECT_EQ(vexa::statusBarTexts(input).left, "FPS | 1000 Splats | Visible -- | bonsai.ply | 0.0 fps (0.00 ms)");
    input.countersValid = true;
    input.visibleCount = 250;
    input.visiblePercent = 25.0f;
    EXPECT_EQ(vexa::statusBarTexts(input).left,
              "FPS | 1000 Splats | Visible 250 (25.0%) | bonsai.ply | 0.0 fps (0.00 ms)");

    const struct
    {
        int32_t mode;
        const char* name;
    } modes[] = {{0, "Orbit"}, {1, "Fly"}, {2, "Trackball"}, {3, "FPS"}, {4, "Unknown"}, {-1, "Unknown"}};
    for (const auto& m : modes)
        EXPECT_STREQ(vexa::cameraModeName(m.mode), m.name) << m.mode;

    EXPECT_EQ(vexa::modelFileName("/a/b/c.splat"), "c.splat");
    EXPECT_EQ(vexa::modelFileName("C:\\x\\y.spz"), "y.spz");
    EXPECT_EQ(vexa::modelFileName("plain.ply"), "plain.ply");
    EXPECT_EQ(vexa::modelFileName("/ends/with/"), "/ends/with/");
}

// Checks that the update notice appears only for version status 1, with a leading "v", and follows
// the language.
TEST(StatusBarText, UpdateNoticeOnlyForStatusOne)
{
    StatusBarInput input;
    input.latestVersion = "0.4.0";
    for (int32_t status : {0, 2, 3, -1})
    {
        input.versionStatus = status;
        EXPECT_EQ(vexa::statusBarTexts(input).notice, "") << status;
    }
    input.versionStatus = 1;
    EXPECT_EQ(vexa::statusBarTexts(input).notice, " | Update available v0.4.0");

    vexa::setLanguage(vexa::UiLanguage::SimplifiedChinese);
    const vexa::StatusBarTexts chinese = vexa::statusBarTexts(input);
    vexa::setLanguage(vexa::UiLanguage::English);
    EXPECT_EQ(chinese.notice, " | 有可用更新 v0.4.0");
}

// Checks that a long model name is cut to 511 bytes without splitting a character.
TEST(StatusBarText, LongTextCutAtCharacter)
{
    std::string name;
    for (int i = 0; i < 300; ++i)
        name += "\xE4\xB8\xAD"; // three bytes each
    StatusBarInput input;
    input.modelLoaded = true;
    input.modelPath = name;
    input.splatCount = 1;
    const std::string left = vexa::statusBarTexts(input).left;
    EXPECT_LE(left.size(), vexa::kStatusBarLeftMaxBytes);
    EXPECT_GT(left.size(), vexa::kStatusBarLeftMaxBytes - 3);
    EXPECT_EQ(static_cast<unsigned char>(left.back()), 0xADu) << "the text ends inside a character";
}

// Checks Submit's rule: white space only keeps it disabled, one visible byte enables it, and it is
// off while submitting or without a service.
TEST(FeedbackForm, SubmitNeedsVisibleText)
{
    FeedbackForm form;
    const struct
    {
        const char* content;
        bool enabled;
    } cases[] = {{"", false}, {" \t\n\v\f\r ", false}, {"   x  ", true}, {"\n\n.", true}, {"\xE4\xB8\xAD", true}};
    for (const auto& c : cases)
    {
        setContent(form, c.content);
        EXPECT_EQ(form.canSubmit(true), c.enabled) << '"' << c.content << '"';
        EXPECT_FALSE(form.canSubmit(false)) << "without a service";
    }
    setContent(form, "text");
    form.markSubmitted();
    EXPECT_FALSE(form.canSubmit(true));
    EXPECT_EQ(form.statusLine(), FeedbackStatusLine::Submitting);
}

// Checks the outcomes: a success empties the content and keeps e-mail and type, a failure keeps the
// content; reopening hides the old outcome.
TEST(FeedbackForm, OutcomeRules)
{
    FeedbackForm form;
    setContent(form, "Please add X");
    std::string("me@example.com").copy(form.email.data(), form.email.size() - 1);
    form.type = 3;

    form.markSubmitted();
    form.takeOutcome(false, 400, "http error");
    EXPECT_EQ(form.statusLine(), FeedbackStatusLine::Failed);
    EXPECT_EQ(form.contentText(), "Please add X");
    EXPECT_EQ(form.status, 400);
    EXPECT_TRUE(form.canSubmit(true)); // the user can press Submit again

    form.markSubmitted();
    form.takeOutcome(true, 201, "ok");
    EXPECT_EQ(form.statusLine(), FeedbackStatusLine::Sent);
    EXPECT_EQ(form.contentText(), "");
    EXPECT_EQ(form.emailText(), "me@example.com");
    EXPECT_EQ(form.type, 3);
    EXPECT_EQ(form.message, "ok");

    form.statusLineDrawn(); // the open popup showed it
    form.popupOpened();
    EXPECT_EQ(form.statusLine(), FeedbackStatusLine::Empty);
}

// Checks that an outcome that comes in while the popup is closed (Close does not stop a submission)
// is shown when the popup opens again, and only then hidden at the opening after that; an outcome the
// popup showed is not shown again.
TEST(FeedbackForm, OutcomeOfAClosedPopupIsShownWhenItOpens)
{
    struct Step
    {
        const char* what;
        void (*act)(FeedbackForm&);
        FeedbackStatusLine shown;
    };
    const auto submit = [](FeedbackForm& form) { form.markSubmitted(); };
    const auto drawn = [](FeedbackForm& form) { form.statusLineDrawn(); };
    const auto opened = [](FeedbackForm& form)
    {
        form.popupOpened();
        form.statusLineDrawn();
    };
    const auto failed = [](FeedbackForm& form) { form.takeOutcome(false, 0, "timed out"); };
    const auto sent = [](FeedbackForm& form) { form.takeOutcome(true, 201, "ok"); };
    const Step steps[] = {
        {"submitted in the open popup", submit, FeedbackStatusLine::Submitting},
        {"drawn, then closed", drawn, FeedbackStatusLine::Submitting},
        {"the failure comes while closed", failed, FeedbackStatusLine::Failed},
        {"opened again", opened, FeedbackStatusLine::Failed},
        {"opened once more", opened, FeedbackStatusLine::Empty},
        {"submitted again", submit, FeedbackStatusLine::Submitting},
        {"the success comes while open", sent, FeedbackStatusLine::Sent},
        {"drawn, closed and opened again",
         [](FeedbackForm& form)
         {
             form.statusLineDrawn();
             form.popupOpened();
         },
         FeedbackStatusLine::Empty},
    };
    FeedbackForm form;
    setContent(form, "It works");
    for (const Step& step : steps)
    {
        step.act(form);
        EXPECT_EQ(form.statusLine(), step.shown) << step.what;
    }
}

} // namespace

// Checks where a popup goes in a work area: unmoved when it fits, moved in by as little as it takes
// past either edge, and top left in the area when the popup is larger than it (a 1280x720 window made
// 800x600 under an open 520x360 modal).
TEST(PopupLayout, KeepPopupInside)
{
    struct Case
    {
        const char* name;
        float x, y, width, height;
        float expectX, expectY;
    };
    // the work area: (0, 20), 800 x 556
    const Case cases[] = {
        {"fits", 100.0f, 100.0f, 520.0f, 360.0f, 100.0f, 100.0f},
        {"past the right and bottom edges", 380.0f, 300.0f, 520.0f, 360.0f, 280.0f, 216.0f},
        {"past the left and top edges", -40.0f, 0.0f, 520.0f, 360.0f, 0.0f, 20.0f},
        {"larger than the area", 50.0f, 50.0f, 900.0f, 700.0f, 0.0f, 20.0f},
    };
    for (const Case& c : cases)
    {
        const vexa::PopupOrigin origin =
            vexa::keepPopupInside(c.x, c.y, c.width, c.height, 0.0f, 20.0f, 800.0f, 556.0f);
        EXPECT_EQ(origin.x, c.expectX) << c.name;
        EXPECT_EQ(origin.y, c.expectY) << c.name;
    }
}
